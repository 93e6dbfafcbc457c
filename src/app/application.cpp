/*
 * Prepares the two things the program starts from: a context built on a separate thread, and a
 * builder holding the services, handlers and tray setup. Neither depends on the other;
 * start_hidden edits a finished context in place. Start-up failures found here are thrown as
 * FatalError, except a context thread that started but failed, which ends the process.
 */
#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/second_instance.h"
#include "commands/greet.h"
#include "config/config.h"
#include "shell/services.h"
#include "shell/thread.h"
#include "tray/tray.h"
#include "windows/main_window.h"
#include "windows/shortcuts.h"

namespace selvaro {

shell::AppContext create_context_on_own_thread() {
    std::optional<shell::AppContext> context;
    auto finished = shell::run_on_thread("selvaro-context", ContextThreadStackSize,
                                         [&context] { context = config::make_app_context(); });
    if (!finished) {
        // Only a thread that never started can be caught by the caller; any other failure exits
        // below without unwinding the stack.
        if (finished.error().kind == shell::ThreadFailure::Kind::CouldNotStart)
            throw FatalError("unable to create thread with 8MiB stack: " + finished.error().message);
        std::fprintf(stderr, "failed to create the generated application context: %s\n",
                     finished.error().message.c_str());
        std::exit(FatalExitStatus);
    }
    // Reached only on success, since both failure paths leave above, so the optional has been
    // filled.
    return *std::move(context);
}

void start_hidden(shell::AppContext& context) {
    for (auto& window : context.config.windows)
        if (window.label == MainWindowLabel) window.visible = false;
}

shell::Builder assemble_application() {
    shell::Builder builder;
    builder.add_service(std::make_unique<shell::SingleInstanceService>(on_second_instance));

    auto shortcuts = std::make_unique<shell::GlobalShortcutService>();
    // Accelerators and handler must be set before the move below, which leaves this pointer null.
    if (auto parsed = shortcuts->add_accelerators({ShowMainAccelerator, QuickWindowAccelerator}); !parsed)
        throw FatalError("Failed to register global shortcuts: " + parsed.error().message);
    shortcuts->set_handler(on_global_shortcut);
    builder.add_service(std::move(shortcuts));

    builder.add_service(std::make_unique<shell::NotificationService>());
    builder.add_service(std::make_unique<shell::OpenerService>(/*intercept_links=*/true));
    builder.set_page_command_handler(handle_page_command);
    builder.add_window_event_handler(on_main_window_close);
    builder.set_setup(build_tray);
    return builder;
}

}  // namespace selvaro
