#include "shell/services.h"

#include "shell/runtime.h"

namespace selvaro::shell {

Status SingleInstanceService::initialise(const ShellHandle& shell) {
    std::weak_ptr<Runtime> weak = shell.runtime();
    auto receiver = [weak, callback = callback_](std::span<const std::uint8_t> data, std::function<void()> done) {
        auto runtime = weak.lock();
        if (!runtime) return done();
        Handover handover = decode_handover(data);
        runtime->post([weak, callback, handover = std::move(handover), done = std::move(done)]() mutable {
            if (auto runtime = weak.lock(); runtime && callback)
                callback(runtime->handle(), std::move(handover.arguments), std::move(handover.working_directory));
            done();
        });
    };
    InstanceClaim claim =
        shell.runtime()->claim_instance(shell.context().config.identity.identifier, std::move(receiver));
    switch (claim.role) {
        case InstanceClaim::Role::HandedOver:
            shell.runtime()->end_build(0);
            break;
        case InstanceClaim::Role::First:
            guard_ = std::move(claim.guard);
            break;
        case InstanceClaim::Role::Ordinary:
            callback_ = nullptr;
            break;
    }
    return {};
}

Status GlobalShortcutService::add_accelerators(const std::vector<std::string>& accelerators) {
    for (const auto& text : accelerators) {
        auto shortcut = parse_accelerator(text);
        if (!shortcut) return std::unexpected(shortcut.error());
        shortcuts_.push_back(*shortcut);
    }
    return {};
}

Status GlobalShortcutService::initialise(const ShellHandle& shell) {
    auto platform = shell.runtime()->platform();
    if (!platform) return std::unexpected(platform.error());
    std::weak_ptr<Runtime> weak = shell.runtime();
    auto grab = (*platform)->grab_shortcuts(shortcuts_, [weak, handler = handler_](const Shortcut& shortcut,
                                                                                   const ShortcutEvent& event) {
        if (auto runtime = weak.lock(); runtime && handler) handler(runtime->handle(), shortcut, event);
    });
    if (!grab) return std::unexpected(grab.error());
    grab_ = std::move(*grab);
    return {};
}

}  // namespace selvaro::shell
