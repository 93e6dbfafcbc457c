#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/config.h"
#include "shell/services.h"
#include "shell/thread.h"
#include "tray/tray.h"
#include "windows/main_window.h"

namespace selvaro {

shell::AppContext create_context_on_own_thread() {
    std::optional<shell::AppContext> context;
    auto finished = shell::run_on_thread("selvaro-context", ContextThreadStackSize,
                                         [&context] { context = config::make_app_context(); });
    if (!finished) {
        if (finished.error().kind == shell::ThreadFailure::Kind::CouldNotStart)
            throw FatalError("unable to create thread with 8MiB stack: " + finished.error().message);
        std::fprintf(stderr, "failed to create the generated application context: %s\n",
                     finished.error().message.c_str());
        std::exit(FatalExitStatus);
    }
    return *std::move(context);
}

shell::Builder assemble_application() {
    shell::Builder builder;
    builder.add_service(std::make_unique<shell::NotificationService>());
    builder.add_window_event_handler(on_main_window_close);
    builder.set_setup(build_tray);
    return builder;
}

int run_application() {
    auto builder = assemble_application();
    auto context = create_context_on_own_thread();
    auto ended = std::move(builder).run(std::move(context));
    if (!ended) throw FatalError(ended.error().message);
    return *ended;
}

}  // namespace selvaro
