#pragma once

// The messages the program sends its module in the engine's web content
// process (web_process_memory.cpp), one name for both sides.

namespace selvaro::shell::gtk {

// Every window rests in the tray: collect the garbage, give free memory back.
inline constexpr const char* RestMessage = "selvaro.rest";

}  // namespace selvaro::shell::gtk
