#pragma once

// When a window request is carried out, and the page zoom steps: the same
// rules on every platform.

namespace selvaro::shell {

struct WindowConfig;
struct WindowState;

// What the program asks of a window.
enum class WindowRequest { Restore, Show, BringToFront, Hide };

// What the window is then told to do.
enum class WindowAction { None, Restore, Show, BringToFront, Hide, Minimize };

// Restore only a minimised window, show only a hidden one, bring to front
// only a window that is on screen, not minimised and not already in front.
// Hiding needs someone who shows the tray icon: without one the user could
// not get the window back, so it is minimised instead.
WindowAction action_for(WindowRequest request, const WindowState& state, bool tray_host_present);

// Where a new window opens, in device pixels: the work area of its monitor
// (the screen less panels and docks), the room the window's frame takes
// around its content, and device pixels per logical one.
struct WorkArea {
    double width = 0;
    double height = 0;
    double frame_width = 0;
    double frame_height = 0;
    double scale = 1;
};

// The window's size and minimum size, in logical units, cut down where they
// would not fit the work area together with the frame, to whole device
// pixels; what fits is kept. A work area that is not known changes nothing.
WindowConfig fit_to_work_area(WindowConfig config, const WorkArea& area);

// The configuration a window is made from once the shell has decided its
// place: the place's size stands for the configured one, and the window is
// not centred. The place is in the desktop's units (shell/window_place.h),
// `scale` of them to a logical pixel where the window opens.
WindowConfig sized_to_place(WindowConfig config, double scale = 1.0);

enum class ZoomStep { In, Out, Reset };

// The next of the zoom levels from 50 % to 300 % in the given direction; the
// ends stay where they are, and Reset is 100 %.
double next_zoom_level(double current, ZoomStep step);

}  // namespace selvaro::shell
