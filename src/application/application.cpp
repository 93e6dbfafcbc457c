/*
 * Puts the application together before it runs: one function builds the context, one adjusts it
 * for a hidden start, and one fills a Builder with services and handlers. Failures come back as a
 * Result with a message. Work that needs the live shell, namely the tray and the command line's
 * request, is deferred to the setup callback.
 */
#include "application.h"

#include <optional>

#include "config/config.h"
#include "greet.h"
#include "main_window.h"
#include "notices.h"
#include "second_instance.h"
#include "selvaro/services.h"
#include "selvaro/thread.h"
#include "shortcuts.h"
#include "tray.h"

namespace selvaro {

shell::Result<shell::AppContext> create_context_on_own_thread() {
    // Filled by the thread through a reference, so run_on_thread must be done with the lambda
    // before this function goes on to read it.
    std::optional<shell::AppContext> context;
    auto finished = shell::run_on_thread("selvaro-context", ContextThreadStackSize,
                                         [&context] { context = config::make_app_context(); });
    if (!finished) {
        const bool started = finished.error().kind != shell::ThreadFailure::Kind::CouldNotStart;
        return shell::fail((started ? "failed to create the generated application context: "
                                    : "unable to create thread with 8MiB stack: ") +
                           finished.error().message);
    }
    return *std::move(context);
}

void start_hidden(shell::AppContext& context) {
    for (auto& window : context.config.windows)
        if (window.label == MainWindowLabel) window.visible = false;
}

shell::Result<shell::Builder> assemble_application(std::span<const std::string> command_line) {
    shell::Builder builder;
    builder.add_service(std::make_unique<shell::SingleInstanceService>(on_second_instance));

    auto shortcuts = std::make_unique<shell::GlobalShortcutService>();
    // The first shortcut that is refused ends the assembly, and the partly filled builder is
    // discarded.
    for (const auto& shortcut : DeclaredShortcuts)
        if (auto added = shortcuts->add_shortcut(shortcut.id, shortcut.description, shortcut.accelerator); !added)
            return shell::fail("Failed to register global shortcuts: " + added.error().message);
    shortcuts->set_handler(on_global_shortcut);
    shortcuts->set_limit_handler(notify_shortcuts_limited);
    builder.add_service(std::move(shortcuts));

    builder.add_service(std::make_unique<shell::NotificationService>());
    builder.add_service(std::make_unique<shell::DownloadService>(notify_download_ended));
    builder.add_service(std::make_unique<shell::OpenerService>(/*intercept_links=*/true));
    builder.set_page_command_handler(handle_page_command);
    builder.add_window_event_handler(main_window_close_handler());
    // The command line is read here, while the span is valid, and the callback keeps only the
    // resulting action.
    builder.set_setup([action = command_line_action(command_line)](const shell::ShellHandle& shell) {
        auto built = build_tray(shell);
        // Without a tray the action is skipped and setup returns the failure.
        if (built) run_command_line_action(shell, action);
        return built;
    });
    return builder;
}

shell::Result<shell::Builder> assemble_application() { return assemble_application(shell::own_command_line()); }

}  // namespace selvaro
