#pragma once

// Where a page command goes: names without the "plugin:" prefix to the
// program's own handler; "plugin:" names through the permission check to the
// shell component they name. What cannot be served is refused with
// "Command <name> not found".

#include <string>
#include <string_view>

#include "selvaro/page_call.h"
#include "selvaro/page_command_component.h"

namespace selvaro::shell {

class Runtime;

std::string not_found(std::string_view command);

// Answers one call; called on the event-loop thread.
void route_page_call(Runtime& runtime, PageCall& call);

}  // namespace selvaro::shell
