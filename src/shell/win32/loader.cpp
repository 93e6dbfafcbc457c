// The Win32 platform is part of the executable: a second copy ends before
// start() is ever called, so there is nothing to gain from loading it later.

#include "shell/platform.h"
#include "shell/win32/platform.h"

namespace selvaro::shell {

Result<std::unique_ptr<Platform>> load_platform() { return win32::create_platform(); }

}  // namespace selvaro::shell
