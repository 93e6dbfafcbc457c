#include "shell/platform.h"
#include "shell/runtime.h"

namespace selvaro::shell {

Result<int> Builder::run(AppContext context) && {
    auto runtime = std::make_shared<Runtime>(std::move(*this), std::move(context),
                                             SystemInterfaces{load_platform, claim_instance});
    return runtime->run();
}

}  // namespace selvaro::shell
