#pragma once

// The entry point of the GTK platform module, looked up by the loader.

#define SELVARO_MODULE_EXPORT __attribute__((visibility("default")))

namespace selvaro::shell {
class Platform;
}

inline constexpr const char* PlatformModuleFile = "ai-selvaro-gtk.so";
inline constexpr const char* PlatformModuleEntry = "selvaro_create_platform";

extern "C" SELVARO_MODULE_EXPORT selvaro::shell::Platform* selvaro_create_platform();
