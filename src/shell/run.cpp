/*
 * Turns the builder into a running Runtime, held by a shared pointer because the runtime hands out
 * references to itself.
 */
#include "shell/platform.h"
#include "shell/runtime.h"
#include "selvaro/user_message.h"

namespace selvaro::shell {

Result<int> Builder::run(AppContext context) && {
    auto runtime = std::make_shared<Runtime>(std::move(*this), std::move(context),
                                             SystemInterfaces{load_platform, claim_instance, show_user_message});
    return runtime->run();
}

}  // namespace selvaro::shell
