#pragma once

#include <cstdint>
#include <optional>

namespace selvaro::shell::gtk {

// The private memory of this process and all its descendants (the engine's
// web content and network processes among them), in bytes: what the program
// alone holds. Unlike a share of the pages it has in common with others, it
// moves only with what the program does. None when /proc cannot tell.
std::optional<std::uint64_t> process_tree_footprint();

}  // namespace selvaro::shell::gtk
