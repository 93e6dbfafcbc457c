#pragma once

#include <cstdint>
#include <optional>

namespace selvaro::shell::gtk {

// The proportional set size of this process and all its descendants (the
// engine's web content and network processes among them), in bytes: shared
// pages count in part, so the sum is what the program costs the system.
// None when /proc cannot tell.
std::optional<std::uint64_t> process_tree_footprint();

}  // namespace selvaro::shell::gtk
