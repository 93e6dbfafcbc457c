// Page calls through the router and its permission check, in the assembled
// program on the fake shell: any command name, arguments, window and calling
// origin. Every call is answered exactly once, before the router returns.
//
// The program is assembled and started once, and the fuzzing runs inside it
// (this target has a main of its own), from the fake loop once start-up has
// settled: every input meets the same running program. That holds because a
// routed call changes nothing but the fake's records of notices and opened
// addresses, which are put back after each input. A call that asks for more
// (a window request, a quit, a task or timer for the loop) stops the run with
// a message: the next input would meet another program, so this target would
// then have to start the program anew for every input.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "application.h"
#include "fake_platform.h"
#include "shell/page_router.h"
#include "shell/runtime.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*one_input)(const std::uint8_t*, std::size_t));

namespace {

using selvaro::shell::Json;
using selvaro::shell::PageCall;
using selvaro::shell::PageOrigin;
using selvaro::shell::RawBody;

// Names the permission table knows, so inputs reach past the first refusal.
const char* const KnownCommands[] = {
    "greet",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    "plugin:window|title",
    "plugin:window|is_visible",
    "plugin:window|close",
    "plugin:window|show",
    "plugin:window|hide",
    "plugin:window|minimize",
    "plugin:opener|open_url",
    "plugin:notification|notify",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:global-shortcut|register",
};
const char* const Windows[] = {"main", "quick", ""};
const char* const Origins[] = {"selvaro://localhost/", "http://127.0.0.1:47815/", "http://selvaro.localhost/"};

// The started program, and the fake's records of what it asked the platform for.
selvaro::shell::Runtime* program = nullptr;
selvaro::fake::FakeLog* records = nullptr;

[[noreturn]] void stop(const char* what, const std::string& detail) {
    std::fprintf(stderr, "page call %s: %s\n", what, detail.c_str());
    std::abort();
}

int route_one_call(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string command = input.ConsumeBool() ? input.PickValueInArray(KnownCommands)
                                                    : input.ConsumeRandomLengthString(64);
    const std::string window = input.ConsumeBool() ? input.PickValueInArray(Windows)
                                                   : input.ConsumeRandomLengthString(16);
    const std::string url = input.ConsumeBool() ? input.PickValueInArray(Origins)
                                                : input.ConsumeRandomLengthString(64);
    const PageOrigin origin = input.ConsumeBool() ? PageOrigin::local(url) : PageOrigin::remote(url);
    const std::string body = input.ConsumeRemainingBytesAsString();
    Json parsed = Json::parse(body, nullptr, false);
    std::variant<Json, RawBody> arguments;
    if (parsed.is_discarded())
        arguments = RawBody(body.begin(), body.end());
    else
        arguments = std::move(parsed);

    const std::size_t requests = records->requests.size();
    const std::size_t notices = records->notices.size();
    const std::size_t opened = records->opened_urls.size();
    const std::size_t queued = records->queued;
    const std::size_t timers = records->timers->pending.size();
    int answers = 0;
    {
        PageCall call(command, std::move(arguments), window, window, origin,
                      [&answers](bool, const Json&) { ++answers; });
        // As the bridge hands on a call once it has decided who called.
        program->call_handler([&] { selvaro::shell::route_page_call(*program, call); });
    }
    if (answers != 1) stop("answered this many times", std::to_string(answers));
    for (std::size_t i = requests; i < records->requests.size(); ++i) {
        const std::string& request = records->requests[i];
        if (request != "notice" && !request.starts_with("open:")) stop("changed the program", request);
    }
    if (records->queued != queued) stop("left work for the loop", command);
    if (records->timers->pending.size() != timers) stop("started a timer", command);

    records->requests.resize(requests);
    records->notices.resize(notices);
    records->opened_urls.resize(opened);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    selvaro::fake::FakeRun run;
    int status = EXIT_FAILURE;
    // No command-line action: the program starts as a plain start would.
    run.run(selvaro::assemble_application({}).value(), [&](const selvaro::shell::ShellHandle& shell) {
        program = selvaro::shell::runtime_of(shell).get();
        records = run.log.get();
        status = LLVMFuzzerRunDriver(&argc, &argv, route_one_call);
    });
    if (!program) {
        std::fprintf(stderr, "the program did not start on the fake shell\n");
        return EXIT_FAILURE;
    }
    return status;
}
