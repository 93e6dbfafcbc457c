// Loads the GTK platform module from beside the executable. Kept out of the
// executable's own link so that starting it costs nothing until it is needed.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "shell/gtk/module.h"
#include "shell/platform.h"

namespace selvaro::shell {
namespace {

std::string executable_dir() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

Result<std::unique_ptr<Platform>> load_platform() {
    const std::string file = executable_dir() + "/" + PlatformModuleFile;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return fail(std::string("cannot load the platform module: ") + dlerror());
    // The module stays loaded for the life of the process.
    auto* create = reinterpret_cast<Platform* (*)()>(dlsym(module, PlatformModuleEntry));
    if (!create) return fail(std::string("the platform module has no entry point: ") + dlerror());
    return std::unique_ptr<Platform>(create());
}

}  // namespace selvaro::shell
