// On Windows, starting at log-in is the installer's choice: it writes (and
// the uninstaller removes) the program's value under the user's Run key.

#include "start_at_login.h"

namespace selvaro {

shell::Status set_start_at_login(bool) {
    return shell::fail("on Windows, starting at log-in is chosen in the installer: run it again to change it");
}

}  // namespace selvaro
