// Loads the GTK platform module. Kept out of the executable's own link so that
// starting it costs nothing until it is needed. The module lies beside the
// executable in the build tree, and in the program's private library
// directory once installed (SELVARO_INSTALLED_MODULE_DIR, relative to the
// executable's directory).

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

std::string module_path() {
    const std::string dir = executable_dir();
    const std::string beside = dir + "/" + PlatformModuleFile;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return dir + "/" SELVARO_INSTALLED_MODULE_DIR "/" + PlatformModuleFile;
}

}  // namespace

Result<std::unique_ptr<Platform>> load_platform() {
    const std::string file = module_path();
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return fail(std::string("cannot load the platform module: ") + dlerror());
    // The module stays loaded for the life of the process.
    auto* create = reinterpret_cast<Platform* (*)()>(dlsym(module, PlatformModuleEntry));
    if (!create) return fail(std::string("the platform module has no entry point: ") + dlerror());
    return std::unique_ptr<Platform>(create());
}

}  // namespace selvaro::shell
