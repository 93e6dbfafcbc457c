#include "selvaro/thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace selvaro::shell {
namespace {

struct ThreadJob {
    const char* name;
    const std::function<void()>* routine;
    std::string failure;
    bool failed = false;
};

void* thread_main(void* argument) {
    auto* job = static_cast<ThreadJob*>(argument);
    (void)pthread_setname_np(pthread_self(), job->name);
    try {
        (*job->routine)();
    } catch (const std::exception& error) {
        job->failed = true;
        job->failure = error.what();
    } catch (...) {
        job->failed = true;
        job->failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

std::expected<void, ThreadFailure> run_on_thread(const char* name, std::size_t stack_size,
                                                 const std::function<void()>& routine) {
    ThreadJob job{name, &routine, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, thread_main, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(ThreadFailure{ThreadFailure::Kind::CouldNotStart, std::strerror(error)});
    pthread_join(thread, nullptr);
    if (job.failed) return std::unexpected(ThreadFailure{ThreadFailure::Kind::RoutineFailed, job.failure});
    return {};
}

}  // namespace selvaro::shell
