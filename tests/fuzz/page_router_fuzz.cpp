// Page calls through the router and its permission check, in the assembled
// program on the fake shell: any command name, arguments, window and calling
// origin. Every call is answered exactly once.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/application.h"
#include "fake_platform.h"
#include "shell/page_router.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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

    int answers = 0;
    selvaro::fake::FakeRun run;
    run.run(selvaro::assemble_application(), [&](const selvaro::shell::ShellHandle& shell) {
        PageCall call(command, arguments, window, window, origin, [&answers](bool, const Json&) { ++answers; });
        // As the bridge hands on a call once it has decided who called.
        auto& runtime = *selvaro::shell::runtime_of(shell);
        runtime.call_handler([&] { selvaro::shell::route_page_call(runtime, call); });
    });
    if (answers != 1) std::abort();
    return 0;
}
