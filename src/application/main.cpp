#include <string>
#include <vector>

#include "application.h"
#include "command_line.h"
#include "config/config.h"
#include "selvaro/console.h"
#include "selvaro/user_message.h"

namespace selvaro {
namespace {

// Assembles the application and runs it; returns when the event loop ends,
// with the exit status of an orderly end or the failure that ended the start
// or the run.
shell::Result<int> run_application(const CommandLine& command_line) {
    shell::Builder builder = SELVARO_TRY(assemble_application());
    shell::AppContext context = SELVARO_TRY(create_context_on_own_thread());
    if (command_line.hidden) start_hidden(context);
    return std::move(builder).run(std::move(context));
}

}  // namespace
}  // namespace selvaro

// The one way out of the program: what the command line answers, the exit
// status of an orderly end, or a failure, which is written to standard error
// and shown on screen before the program ends with FatalExitStatus.
int main(int argc, char** argv) {
    // Answered by this copy, before it looks for a running one and without the toolkit.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto command_line = selvaro::parse_command_line(arguments);
    if (const auto answer = selvaro::answer_command_line(command_line); answer.answered) return answer.exit_status;

    const auto ended = selvaro::run_application(command_line);
    if (ended) return *ended;
    namespace shell = selvaro::shell;
    const std::string& message = ended.error().message;
    shell::write_console(shell::ConsoleStream::Error, message + "\n");
    const auto config = selvaro::config::make_app_config();
    shell::show_user_message(config, shell::UserMessageKind::Failure, shell::failed_start_text(config.texts, message));
    return shell::FatalExitStatus;
}
