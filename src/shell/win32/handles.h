#pragma once

// Owners for the Win32 handles of the backend: each one gives its handle back
// with the function that belongs to it.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace selvaro::shell::win32 {

template <auto Release>
struct ReleaseWith {
    template <typename Handle>
    void operator()(Handle handle) const {
        Release(handle);
    }
};

template <typename Handle, auto Release>
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<Handle>, ReleaseWith<Release>>;

using UniqueWindow = UniqueHandle<HWND, &DestroyWindow>;
using UniqueIcon = UniqueHandle<HICON, &DestroyIcon>;
using UniqueMenu = UniqueHandle<HMENU, &DestroyMenu>;
using UniqueBitmap = UniqueHandle<HBITMAP, &DeleteObject>;
using UniqueFont = UniqueHandle<HFONT, &DeleteObject>;
using UniqueKernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
// Memory the system allocated for us with LocalAlloc.
template <typename T>
using LocalMemory = std::unique_ptr<T, ReleaseWith<&LocalFree>>;

// The module handle of the executable, which owns every window class of the backend.
inline HINSTANCE executable_module() { return GetModuleHandleW(nullptr); }

}  // namespace selvaro::shell::win32
