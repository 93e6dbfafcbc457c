#pragma once

// The services the application registers with the builder.

#include "shell/shell.h"

namespace selvaro::shell {

// Desktop notices under the application's identity.
class NotificationService : public Service {
public:
    std::string_view name() const override { return "notification"; }
    Status initialise(const ShellHandle&) override { return {}; }
};

}  // namespace selvaro::shell
