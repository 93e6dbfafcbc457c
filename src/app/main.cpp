/*
 * Takes the process from its arguments to its exit status. Options that end at once are answered
 * first; otherwise the application is assembled, given its context and run until it ends. A
 * FatalError on that path is printed, shown to the user and turned into FatalExitStatus.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "config/config.h"
#include "shell/user_message.h"

namespace selvaro {

int run_application(const CommandLine& command_line) {
    auto builder = assemble_application();
    auto context = create_context_on_own_thread();
    // Has to happen before run, which the context is moved into.
    if (command_line.hidden) start_hidden(context);
    auto ended = std::move(builder).run(std::move(context));
    if (!ended) throw FatalError(ended.error().message);
    return *ended;
}

}  // namespace selvaro

int main(int argc, char** argv) {
    // Answered by this copy, before it looks for a running one and without the toolkit.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto command_line = selvaro::parse_command_line(arguments);
    if (const auto answer = selvaro::answer_command_line(command_line); answer.answered) return answer.exit_status;
    try {
        return selvaro::run_application(command_line);
    } catch (const selvaro::FatalError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::fflush(stderr);
        selvaro::shell::show_fatal_failure(selvaro::config::make_app_config().identity, error.what());
        return selvaro::shell::FatalExitStatus;
    }
}
