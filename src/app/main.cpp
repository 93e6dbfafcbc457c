#include <cstdio>

#include "app/application.h"

namespace selvaro {

int run_application() {
    auto builder = assemble_application();
    auto context = create_context_on_own_thread();
    auto ended = std::move(builder).run(std::move(context));
    if (!ended) throw FatalError(ended.error().message);
    return *ended;
}

}  // namespace selvaro

int main() {
    try {
        return selvaro::run_application();
    } catch (const selvaro::FatalError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return selvaro::shell::FatalExitStatus;
    }
}
