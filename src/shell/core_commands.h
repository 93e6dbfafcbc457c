#pragma once

// The shell's own components that pages may query: "app" (name, version,
// identifier) and "window" (title, size, position and state of a window).

#include "shell/page_router.h"

namespace selvaro::shell {

class Runtime;

class AppCommands final : public PageCommandComponent {
public:
    explicit AppCommands(const Runtime& runtime) : runtime_(runtime) {}
    std::string_view component() const override { return "app"; }
    bool handle(std::string_view command, PageCall& call, std::span<const CommandGrant> grants) override;

private:
    const Runtime& runtime_;
};

class WindowCommands final : public PageCommandComponent {
public:
    explicit WindowCommands(const Runtime& runtime) : runtime_(runtime) {}
    std::string_view component() const override { return "window"; }
    bool handle(std::string_view command, PageCall& call, std::span<const CommandGrant> grants) override;

private:
    const Runtime& runtime_;
};

}  // namespace selvaro::shell
