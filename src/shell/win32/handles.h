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

// For a window procedure: the object the window was created for (its creation
// parameter), kept in the window's user data from WM_NCCREATE on. The owner
// clears it before it goes.
template <typename Owner>
Owner* window_owner(HWND window, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Registers a plain window class of ours; registering it again is no error.
// False when the system refuses it (GetLastError tells why).
inline bool register_window_class(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = executable_module();
    window_class.lpszClassName = name;
    return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace selvaro::shell::win32
