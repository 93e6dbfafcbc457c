#include "shell/win32/dpi.h"

#include <cmath>

namespace selvaro::shell::win32 {
namespace {

// A function of a system library, or null on a Windows version without it. A
// library loaded for it stays loaded: the pointers are kept for the whole run.
template <typename Function>
Function* system_function(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SetProcessDpiAwarenessContextFunction = BOOL WINAPI(HANDLE);
using SetThreadDpiAwarenessContextFunction = HANDLE WINAPI(HANDLE);
using SetProcessDpiAwarenessFunction = HRESULT WINAPI(int);
using GetDpiForMonitorFunction = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);
using GetDpiForWindowFunction = UINT WINAPI(HWND);
using AdjustWindowRectExForDpiFunction = BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE, and
// PROCESS_PER_MONITOR_DPI_AWARE / MDT_EFFECTIVE_DPI of the older interface.
const HANDLE PerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE PerMonitorAware = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
constexpr int ProcessPerMonitorDpiAware = 2;
constexpr int EffectiveDpi = 0;

UINT system_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : BaseDpi;
}

}  // namespace

void use_per_monitor_scaling() {
    if (auto* set_context = system_function<SetProcessDpiAwarenessContextFunction>(L"user32.dll",
                                                                                  "SetProcessDpiAwarenessContext")) {
        if (set_context(PerMonitorAwareV2) || set_context(PerMonitorAware)) return;
        // The process default is settled already: the windows are all made on
        // this thread, so its own setting serves as well.
        if (auto* set_thread = system_function<SetThreadDpiAwarenessContextFunction>(
                L"user32.dll", "SetThreadDpiAwarenessContext");
            set_thread && (set_thread(PerMonitorAwareV2) || set_thread(PerMonitorAware)))
            return;
    }
    if (auto* set_awareness = system_function<SetProcessDpiAwarenessFunction>(L"shcore.dll",
                                                                             "SetProcessDpiAwareness"))
        set_awareness(ProcessPerMonitorDpiAware);
}

UINT dpi_of_monitor(HMONITOR monitor) {
    static auto* get_for_monitor = system_function<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (monitor && get_for_monitor && SUCCEEDED(get_for_monitor(monitor, EffectiveDpi, &x, &y)) && x > 0) return x;
    return system_dpi();
}

UINT dpi_of_window(HWND window) {
    static auto* get_for_window = system_function<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (get_for_window) {
        if (const UINT dpi = get_for_window(window); dpi > 0) return dpi;
    }
    return system_dpi();
}

int scale(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / BaseDpi)); }

SIZE outer_size(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi) {
    static auto* adjust_for_dpi =
        system_function<AdjustWindowRectExForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT rect{0, 0, client_width, client_height};
    if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace selvaro::shell::win32
