#pragma once

// Where a page command goes: names without the "plugin:" prefix to the
// program's own handler; "plugin:" names through the permission check to the
// shell component they name. What cannot be served is refused with
// "Command <name> not found".

#include <span>
#include <string_view>

#include "shell/page_call.h"

namespace selvaro::shell {

class Runtime;

// A shell component that serves page commands ("plugin:<component>|<command>").
class PageCommandComponent {
public:
    virtual ~PageCommandComponent() = default;
    virtual std::string_view component() const = 0;
    // Answers the call and returns true, or returns false for a command the
    // component does not implement. `grants` are those that let the call in.
    virtual bool handle(std::string_view command, PageCall& call, std::span<const CommandGrant> grants) = 0;
};

std::string not_found(std::string_view command);

// Answers one call; called on the event-loop thread.
void route_page_call(Runtime& runtime, PageCall& call);

}  // namespace selvaro::shell
