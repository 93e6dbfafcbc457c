#pragma once

#include "selvaro/page_call.h"

namespace selvaro {

// The program's own page commands: only "greet". Returns false for any other
// name, which the bridge then refuses as not found.
bool handle_page_command(shell::PageCall& call);

}  // namespace selvaro
