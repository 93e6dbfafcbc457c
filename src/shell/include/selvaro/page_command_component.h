#pragma once

#include <span>
#include <string_view>

#include "selvaro/page_call.h"

namespace selvaro::shell {

// A shell component that serves page commands ("plugin:<component>|<command>").
class PageCommandComponent {
public:
    virtual ~PageCommandComponent() = default;
    virtual std::string_view component() const = 0;
    // Answers the call and returns true, or returns false for a command the
    // component does not implement. `grants` are those that let the call in.
    virtual bool handle(std::string_view command, PageCall& call, std::span<const CommandGrant> grants) = 0;
};

}  // namespace selvaro::shell
