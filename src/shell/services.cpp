/*
 * Connects the program's services to the runtime: the single-instance claim, global shortcuts,
 * downloads, notices and opening links. Each initialise registers with the runtime or its platform
 * and leaves behind callbacks or a member that hold the runtime weakly, so they do not keep it
 * alive and must lock it before use. The program's own handlers run inside call_handler, which
 * turns an exception into a fatal run error. Page commands arrive through handle, which answers
 * the call and returns true, or returns false for a command it does not know.
 */
#include "selvaro/services.h"

#include "selvaro/console.h"
#include "selvaro/handover.h"
#include "shell/registered_shortcuts.h"
#include "shell/runtime.h"

namespace selvaro::shell {

Status SingleInstanceService::initialise(const ShellHandle& shell) {
    std::weak_ptr<Runtime> weak = runtime_of(shell);
    auto receiver = [weak, callback = callback_](std::span<const std::uint8_t> data, std::function<void()> done) {
        // A first copy that is ending lets the hand-over go unanswered (`done`
        // uncalled), so the waiting copy tries again rather than count it handled.
        auto runtime = weak.lock();
        if (!runtime) return;
        Handover handover = decode_handover(data);
        // The receiver runs on a thread of the guard, so the work is queued to the event loop; the
        // decoded hand-over is moved along because the task may run after the receiver has
        // returned.
        runtime->post([weak, callback, handover = std::move(handover), done = std::move(done)]() mutable {
            auto runtime = weak.lock();
            if (!runtime) return;
            if (callback)
                runtime->call_handler([&] {
                    callback(runtime->handle(), std::move(handover.arguments), std::move(handover.working_directory));
                });
            // Reached without a callback too, and after one that threw, since call_handler catches
            // the exception; otherwise the second copy would go on waiting.
            done();
        });
    };
    // The claim needs no platform, so a copy that hands over can end without loading one.
    InstanceClaim claim =
        runtime_of(shell)->claim_instance(shell.context().config.identity.identifier, std::move(receiver));
    switch (claim.role) {
        case InstanceClaim::Role::HandedOver:
            runtime_of(shell)->end_build(0);
            break;
        case InstanceClaim::Role::First:
            guard_ = std::move(claim.guard);
            break;
        // The session goes on without a guard, so the service lets go of its callback; the
        // receiver captured a copy of its own.
        case InstanceClaim::Role::Ordinary:
            callback_ = nullptr;
            break;
        case InstanceClaim::Role::Unanswered: {
            const std::string& text = shell.context().config.texts.not_answering;
            log_line(text);
            runtime_of(shell)->show_user_message(UserMessageKind::Warning, text);
            runtime_of(shell)->end_build(UnansweredExitStatus);
            break;
        }
    }
    // An early end is no error: end_build has recorded the exit code, and the start itself counts
    // as successful.
    return {};
}

GlobalShortcutService::GlobalShortcutService() = default;
GlobalShortcutService::~GlobalShortcutService() = default;

void GlobalShortcutService::on_exit() {
    // Registrations go first, because their callbacks reach tracker_ through this service.
    registered_.reset();
    tracker_.reset();
}

// A text that does not parse returns its error and adds nothing. The position in shortcuts_
// becomes the index used in reports and limits, so shortcuts belong here before initialise copies
// the keys.
Status GlobalShortcutService::add_shortcut(std::string id, std::string description, std::string_view accelerator) {
    const Shortcut keys = SELVARO_TRY(parse_accelerator(accelerator));
    shortcuts_.push_back({std::move(id), std::move(description), keys});
    return {};
}

Status GlobalShortcutService::initialise(const ShellHandle& shell) {
    Platform* platform = SELVARO_TRY(runtime_of(shell)->platform());
    std::weak_ptr<Runtime> weak = runtime_of(shell);
    std::vector<Shortcut> keys;
    // Same order as shortcuts_, so that an index reported by the registration means the same
    // shortcut in the tracker.
    for (const auto& shortcut : shortcuts_) keys.push_back(shortcut.keys);
    // Made before the registration starts, so that a report finds a tracker to go to.
    tracker_ = std::make_unique<KeyPressTracker>(
        std::move(keys), [weak, handler = handler_](const Shortcut& shortcut, const ShortcutEvent& event) {
            if (auto runtime = weak.lock(); runtime && handler)
                runtime->call_handler([&] { handler(runtime->handle(), shortcut, event); });
        });
    registered_ = SELVARO_TRY(RegisteredShortcuts::start(
        *platform, shortcuts_,
        [this, weak](std::size_t index, KeyReport report) {
            // After on_exit has reset the tracker, or once the runtime is gone, a report is
            // dropped and the keyboard left free.
            const auto runtime = weak.lock();
            if (!tracker_ || !runtime) return KeyboardAfterReport::Free;
            // Keys typed after a press that gives a window the focus are that window's.
            return runtime->gives_focus([&] { tracker_->report(index, report); })
                       ? KeyboardAfterReport::HoldUntilFocused
                       : KeyboardAfterReport::Free;
        },
        [this, weak](const ShortcutLimit& limit) { on_limit(weak, limit); }));
    return {};
}

// May come while the services start, before the loop runs: the handler is
// queued, so that it runs on the loop like every other.
void GlobalShortcutService::on_limit(const std::weak_ptr<Runtime>& weak, const ShortcutLimit& limit) {
    // Collects the shortcuts not yet told about for this kind of limit; told_ remembers each pair
    // of kind and index. With four shortcuts, indices 0 and 2 followed by 2 and 3 of the same kind
    // yield first 0 and 2, then only 3. An index past the end is skipped and not remembered.
    std::vector<ShortcutBinding> untold;
    for (std::size_t index : limit.indices)
        if (index < shortcuts_.size() && told_.insert({limit.kind, index}).second)
            untold.push_back(shortcuts_[index]);
    auto runtime = weak.lock();
    if (untold.empty() || !limit_handler_ || !runtime) return;
    // The task carries copies of the handler and the bindings, so it does not touch the service
    // when it runs later.
    runtime->post([weak, handler = limit_handler_, kind = limit.kind, untold = std::move(untold)] {
        if (auto runtime = weak.lock()) runtime->call_handler([&] { handler(runtime->handle(), kind, untold); });
    });
}

namespace {

// {"title": ..., "body": ...} -> a notice; nullopt when the title is missing.
std::optional<Notice> notice_from(const PageCall& call) {
    const auto* arguments = std::get_if<Json>(&call.arguments);
    if (!arguments || !arguments->is_object()) return std::nullopt;
    const auto title = arguments->find("title");
    if (title == arguments->end() || !title->is_string()) return std::nullopt;
    Notice notice{title->get<std::string>(), {}};
    // A body that is missing or not a string leaves the notice with an empty one; only the title
    // is required.
    if (const auto body = arguments->find("body"); body != arguments->end() && body->is_string())
        notice.body = body->get<std::string>();
    return notice;
}

// Gives nullopt when the arguments are not a JSON object, or the key is absent or holds something
// other than a string; an empty string is passed on as a value.
std::optional<std::string> string_argument(const PageCall& call, const char* key) {
    const auto* arguments = std::get_if<Json>(&call.arguments);
    if (!arguments || !arguments->is_object()) return std::nullopt;
    const auto value = arguments->find(key);
    if (value == arguments->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

Status DownloadService::initialise(const ShellHandle& shell) {
    Platform* platform = SELVARO_TRY(runtime_of(shell)->platform());
    // The callback owns a copy of on_end_, so it does not depend on this service.
    platform->watch_downloads([weak = std::weak_ptr<Runtime>(runtime_of(shell)), on_end = on_end_](
                                  const DownloadEnd& end) {
        if (const auto runtime = weak.lock(); runtime && on_end)
            runtime->call_handler([&] { on_end(runtime->handle(), end); });
    });
    return {};
}

Status NotificationService::initialise(const ShellHandle& shell) {
    runtime_ = runtime_of(shell);
    runtime_of(shell)->add_page_script(PageScript::NotificationInterface);
    return {};
}

bool NotificationService::handle(std::string_view command, PageCall& call, std::span<const CommandGrant>) {
    if (command == "is_permission_granted") {
        call.resolve(true);
    } else if (command == "request_permission" || command == "permission_state") {
        call.resolve("granted");
    } else if (command == "notify" || command == "show") {
        const auto notice = notice_from(call);
        auto runtime = runtime_.lock();
        if (!notice || !runtime) {
            call.reject("invalid args for command `" + std::string(command) + "`: a string `title` is required");
            return true;
        }
        (void)runtime->show_notice(*notice);
        // The status of show_notice is dropped, so null tells the page that the request was taken,
        // not that a notice appeared.
        call.resolve(nullptr);
    } else {
        return false;
    }
    return true;
}

Status OpenerService::initialise(const ShellHandle& shell) {
    runtime_ = runtime_of(shell);
    if (intercept_links_) runtime_of(shell)->open_links_outside();
    return {};
}

// Checks run from cheap to final: the command, the argument, the permission, then the opening
// itself. Each failure rejects the call and still returns true, because the command was
// recognised.
bool OpenerService::handle(std::string_view command, PageCall& call, std::span<const CommandGrant>) {
    if (command != "open_url") return false;
    auto runtime = runtime_.lock();
    const auto url = string_argument(call, "url");
    if (!url || !runtime) {
        call.reject("invalid args `url` for command `open_url`: a string is required");
        return true;
    }
    const auto* table = runtime->context().permissions;
    // Without a permission table no address is allowed.
    if (!table || !opener_allows_url(*table, *url)) {
        call.reject("Not allowed to open url " + *url);
        return true;
    }
    if (auto opened = runtime->open_url(*url); !opened) {
        call.reject(opened.error().message);
        return true;
    }
    call.resolve(nullptr);
    return true;
}

}  // namespace selvaro::shell
