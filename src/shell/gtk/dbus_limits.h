#pragma once

// How long the program waits on a D-Bus call it blocks for: long enough for a
// desktop service that the call starts, short enough that one that hangs
// holds up neither a start nor an exit for long.

namespace selvaro::shell::gtk {

inline constexpr int BlockingCallLimitMs = 5000;

}  // namespace selvaro::shell::gtk
