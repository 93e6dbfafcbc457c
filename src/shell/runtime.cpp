/*
 * Runs the application from the start of its services to the teardown after the event loop. run()
 * sets the order: services, page bridge, remembered places, tray rest, then the loop, whose first
 * callback creates the configured windows. Windows are found by label in windows_, guarded by a
 * mutex, with their controllers and pop-up openers in tables beside it that have no lock. Native
 * reports come back through closures holding weak references and are passed to controllers,
 * remembered places and the program's handlers. Tasks from elsewhere enter through post().
 */
#include "shell/runtime.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

#include "selvaro/console.h"

namespace selvaro::shell {

namespace {

// How one window's reports reach the runtime: `handle(runtime, label, ...)`
// while the runtime lives; once it is gone, nothing, or an empty answer.
template <typename Handle>
auto report_to(std::weak_ptr<Runtime> weak, std::string label, Handle handle) {
    return [weak = std::move(weak), label = std::move(label), handle = std::move(handle)](auto&&... args) {
        using Answer = decltype(handle(std::declval<Runtime&>(), label, std::forward<decltype(args)>(args)...));
        // The strong reference lasts for the whole call, so a handler that drops the last other
        // one does not destroy the runtime beneath itself.
        const auto self = weak.lock();
        if constexpr (std::is_void_v<Answer>) {
            if (self) handle(*self, label, std::forward<decltype(args)>(args)...);
        } else {
            // An empty answer is false for a zoom key, and for a navigation the same value that
            // navigation_requested() gives for a refusal.
            return self ? handle(*self, label, std::forward<decltype(args)>(args)...) : Answer{};
        }
    };
}

}  // namespace

Runtime::Runtime(Builder builder, AppContext context, SystemInterfaces system)
    : services_(std::move(builder.services_)),
      page_command_handler_(std::move(builder.page_command_handler_)),
      window_event_handlers_(std::move(builder.window_event_handlers_)),
      setup_(std::move(builder.setup_)),
      context_(std::move(context)),
      system_(std::move(system)) {}

// Loads the platform on first demand, from a service, a window, a tray or run() itself, and
// returns the same one afterwards. A failed load or start leaves platform_ empty, so a later call
// tries again.
Result<Platform*> Runtime::platform() {
    if (!platform_) {
        auto loaded = SELVARO_TRY(system_.load_platform());
        // Weak, because the runtime owns the platform: a strong reference kept there would hold
        // both alive for good.
        SELVARO_TRY(loaded->start(context_, [weak = weak_from_this()](Error error) {
            if (auto self = weak.lock()) self->fail_run(std::move(error));
        }));
        // This refers to the platform object itself, which stays where it is when its owning
        // pointer moves into platform_ below.
        places_ = std::make_unique<RememberedPlaces>(*loaded, [this](std::string_view label) { return find_window(label); });
        std::lock_guard lock(platform_mutex_);
        platform_ = std::move(loaded);
        // Handed over under the lock that post() takes, so a task posted meanwhile from another
        // thread cannot overtake the ones that waited.
        for (auto& task : early_tasks_) platform_->post(std::move(task));
        early_tasks_.clear();
    }
    return platform_.get();
}

// Before the platform exists, tasks wait in early_tasks_ in the order they came; platform() passes
// them on once it has started.
void Runtime::post(std::function<void()> task) {
    std::lock_guard lock(platform_mutex_);
    if (platform_)
        platform_->post(std::move(task));
    else
        early_tasks_.push_back(std::move(task));
}

Result<int> Runtime::run() {
    const ShellHandle shell = handle();
    for (const auto& service : services_) {
        // The platform is brought up here only when a service asks for it, so the services before
        // that one can end the run without it.
        if (service->needs_platform()) {
            if (auto platform = this->platform(); !platform)
                return fail("error while running the application: " + platform.error().message);
        }
        if (auto status = service->initialise(shell); !status)
            return fail("error while running the application: " + std::string(service->name()) +
                        ": " + status.error().message);
        // Looked at after each service, so the remaining ones are not initialised. This way out
        // skips the loop and the teardown below, on_exit() included.
        if (early_exit_) return *early_exit_;
    }
    auto platform = this->platform();
    if (!platform) return fail("error while running the application: " + platform.error().message);
    (*platform)->set_page_bridge(page_bridge());
    // Has to come before the loop: on_ready() creates the configured windows, and each takes its
    // place from what is loaded here.
    places_->load();

    tray_rest_ = std::make_unique<TrayRest>(TrayRest::Steps{
        .post_delayed = std::bind_front(&Platform::post_delayed, *platform),
        .rest =
            [this] {
                // Goes through a copy of the labels and looks each one up again, so windows_mutex_
                // is not held while a window rests. Windows rest before the platform.
                for (const auto& label : window_labels())
                    if (const auto window = find_window(label)) window->rest();
                platform_->rest();
            },
        .wake =
            [this] {
                // The reverse of resting: the platform wakes first, then the windows that depend
                // on it.
                platform_->wake();
                for (const auto& label : window_labels())
                    if (const auto window = find_window(label)) window->wake();
            },
        .footprint = [this] { return platform_->footprint(); },
    });

    const int code = (*platform)->run([this] { on_ready(); });

    // Saved while the windows are still in the table: save() reads their places through
    // find_window(), which finds none after the clear below.
    places_->save();
    for (const auto& service : services_) service->on_exit();
    {
        std::lock_guard lock(windows_mutex_);
        for (auto& [label, window] : windows_) window->destroy();
        windows_.clear();
    }
    controllers_.clear();
    // The rest steps and the remembered places both refer to the platform, so they go while
    // platform_ is still there.
    tray_rest_.reset();
    places_.reset();
    trays_.clear();
    // An error wins over the loop's exit code: after fail_run() the caller gets the message, not
    // FatalExitStatus.
    if (run_error_) return std::unexpected(*run_error_);
    return code;
}

PageBridge Runtime::page_bridge() {
    PageBridge bridge;
    for (auto script : page_scripts_) bridge.scripts.push_back(page_script_source(script));
    // The platform is given this bridge and the runtime owns the platform, so the closures hold
    // the runtime weakly to avoid a cycle.
    std::weak_ptr<Runtime> weak = shared_from_this();
    const auto core = std::make_shared<const PageBridgeCore>(
        platform_->own_origin(),
        [weak](PageCall& call) {
            if (auto self = weak.lock()) self->call_handler([&] { route_page_call(*self, call); });
        },
        [weak](std::function<void()> task) {
            auto self = weak.lock();
            if (!self) return;
            // Tasks run on the loop thread: at once when already there, otherwise through the
            // queue.
            if (self->platform_->is_loop_thread())
                task();
            else
                self->post(std::move(task));
        });
    bridge.on_message = std::bind_front(&PageBridgeCore::receive, core);
    bridge.answer_own_origin = [weak, origin = platform_->own_origin()](std::string_view url) {
        return answer_own_origin_request(origin, url, [&](std::string_view path) {
            auto self = weak.lock();
            // Without a runtime or stored assets the request is still answered, with status 500.
            if (!self || !self->context_.assets) return AssetResponse{.status = 500};
            return serve_stored_asset(*self->context_.assets, self->context_.config.security.csp, path);
        });
    };
    return bridge;
}

// Creates the configured windows in order and then runs the setup hook, which can therefore find
// them by label. The first window that fails ends the run: later windows and the hook are skipped.
void Runtime::on_ready() {
    for (const auto& config : context_.config.windows) {
        if (auto created = create_window(config); !created) {
            fail_run(Error{"error while running the application: failed to create window " +
                           config.label + ": " + created.error().message});
            return;
        }
    }
    if (!setup_) return;
    call_handler([this] {
        if (auto status = setup_(handle()); !status)
            fail_run(Error{"Failed to setup app: error encountered during setup hook: " + status.error().message});
    });
}

void Runtime::fail_run(Error error) {
    // The first error is the one run() returns; later ones merely ask the loop to quit again.
    if (!run_error_) run_error_ = std::move(error);
    if (platform_) platform_->quit(FatalExitStatus);
}

void Runtime::exit(int code) {
    if (!platform_) return;
    // Queued even on the loop thread, so the handler that asked returns first.
    platform_->post([this, code] { platform_->quit(code); });
}

bool Runtime::has_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    return windows_.contains(label);
}

std::vector<std::string> Runtime::window_labels() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
}

std::optional<WindowState> Runtime::window_state(std::string_view label) const {
    // The shared pointer keeps the window alive while its state is read, after the table's lock
    // has been released.
    const auto window = find_window(label);
    if (!window) return std::nullopt;
    return window->state();
}

PageCommandComponent* Runtime::find_component(std::string_view name) {
    // The runtime's own two components are tried first, so a service that uses one of their names
    // cannot take their place.
    for (PageCommandComponent* core : {static_cast<PageCommandComponent*>(&app_commands_),
                                       static_cast<PageCommandComponent*>(&window_commands_)})
        if (core->component() == name) return core;
    for (const auto& service : services_)
        if (auto* component = dynamic_cast<PageCommandComponent*>(service.get());
            component && component->component() == name)
            return component;
    return nullptr;
}

Result<Window> Runtime::create_window(const WindowConfig& config) {
    SELVARO_TRY(make_window(config, nullptr));
    return Window(shared_from_this(), config.label);
}

// Makes the controller first, then the native window, and enters the window in the table last.
// With `opener` set the window is a pop-up, and the opener must still be there. Failures before
// the controller is made change no table, and a failed native creation takes the controller out
// again.
Result<std::shared_ptr<NativeWindow>> Runtime::make_window(const WindowConfig& config, const std::string* opener) {
    Platform* platform = SELVARO_TRY(this->platform());
    // Checked before anything is made: the assignment to controllers_ below would otherwise
    // replace the controller of a living window.
    if (has_window(config.label)) return fail("a window labelled " + config.label + " already exists");

    const std::weak_ptr<Runtime> weak = shared_from_this();
    const auto to_runtime = [&](auto handle) { return report_to(weak, config.label, std::move(handle)); };
    // A report for the window's controller, while the window is in the table.
    const auto to_controller = [&](auto report) {
        // `report` is a member function such as &WindowController::load_failed, called on the
        // controller found under the label at that moment. Once close_requested() has erased it, a
        // late report gets a default value; Answer() also serves reports that return void.
        return to_runtime([report](Runtime& self, const std::string& label, auto&&... args) {
            using Answer = decltype(std::invoke(report, std::declval<WindowController&>(), args...));
            WindowController* controller = self.find_controller(label);
            if (!controller) return Answer();
            return std::invoke(report, *controller, std::forward<decltype(args)>(args)...);
        });
    };
    using Label = const std::string&;
    NativeWindowEvents events{
        .close_requested =
            to_runtime([](Runtime& self, Label label) { self.close_requested(label, /*inside_native_event=*/true); }),
        // A remembered window moves while it is made already, before the runtime has it.
        .other = to_runtime([remembered = config.placement == WindowPlacement::Remembered](Runtime& self, Label label,
                                                                                            WindowEventKind kind) {
            if (remembered && (kind == WindowEventKind::Moved || kind == WindowEventKind::Resized))
                self.places_->moved();
            self.dispatch_window_event(label, kind, nullptr);
        }),
        .zoom_key = to_runtime([enabled = config.zoom_hotkeys_enabled](Runtime& self, Label label, ZoomStep step) {
            return enabled && self.zoom(label, step);
        }),
        .content_process_lost = to_controller(&WindowController::content_process_lost),
        .load_failed = to_controller(&WindowController::load_failed),
        .load_committed = to_controller(&WindowController::load_committed),
        .visibility_changed = to_runtime([](Runtime& self, Label label, bool visible) {
            // The controller judges whether the report matters; only when it says so are the
            // windows on screen looked at again.
            if (WindowController* controller = self.find_controller(label);
                controller && controller->visibility_changed(visible))
                self.windows_came_or_went();
        }),
        .network_back = to_controller(&WindowController::network_back),
        .navigation = to_runtime([](Runtime& self, Label label, const NavigationRequest& request) {
            return self.navigation_requested(label, request);
        }),
        .popup_ready = to_runtime(
            [](Runtime& self, Label label, const PopupFeatures& features) { self.popup_ready(label, features); }),
    };
    // Held as a shared pointer so that the opener outlives the creation below, which is given a
    // bare pointer to it.
    const auto opener_window = opener ? find_window(*opener) : nullptr;
    if (opener && !opener_window) return fail("no window labelled " + *opener);
    // A window created by a service during initialisation comes before tray_rest_ exists, hence
    // the check.
    if (config.visible && tray_rest_) tray_rest_->before_show();
    // Entered before the native window is made, so reports sent during its creation already find
    // their controller.
    auto& controller = controllers_[config.label] = std::make_shared<WindowController>(
        WindowController::Steps{.post_delayed = std::bind_front(&Platform::post_delayed, platform),
                                .now = std::bind_front(&Platform::now, platform)},
        config, platform->own_origin());
    // The key reports are set only for a controller that holds keys; otherwise key_hold stays as
    // it was initialised.
    if (controller->holds_keys())
        events.key_hold = KeyHoldReports{
            .key = to_controller(&WindowController::key_typed),
            .typing_ready = to_controller(&WindowController::typing_ready),
            .page_loaded = to_controller(&WindowController::page_loaded),
            .key_answered = to_controller(&WindowController::key_answered),
        };
    // placed() returns a changed copy for the native window. The controller and opened() are given
    // the configuration as it was asked for.
    auto native = platform->create_window(places_->placed(config), std::move(events), opener_window.get());
    if (!native) {
        controllers_.erase(config.label);
        return std::unexpected(native.error());
    }
    controller->attach(**native);
    places_->opened(config, **native);
    std::shared_ptr<NativeWindow> window = std::move(*native);
    {
        std::lock_guard lock(windows_mutex_);
        // From here on find_window() returns the window, with its controller attached and its
        // remembered zoom already set.
        windows_.emplace(config.label, window);
    }
    if (opener) popup_openers_.insert_or_assign(config.label, *opener);
    if (config.visible && config.focus) focus_asked_ = true;
    // A copy started hidden rests like one put away.
    windows_came_or_went();
    return window;
}

NavigationAnswer Runtime::navigation_requested(const std::string& label, const NavigationRequest& request) {
    // Only Proceed lets the page itself navigate. An address given to the desktop leaves the page
    // where it is, and a failure to open it is logged, not returned.
    switch (outcome_for(request, links_open_outside_)) {
        case NavigationOutcome::Proceed: return {.proceed = true};
        case NavigationOutcome::Refuse: return {};
        case NavigationOutcome::OpenWithDefaultHandler:
            if (auto opened = platform_->open_url(request.address); !opened)
                log_line("the desktop did not open " + request.address + ": " + opened.error().message);
            return {};
        case NavigationOutcome::OpenPopup: return {.popup = open_popup(label, request.address)};
    }
    return {};
}

// A pop-up has a label of its own, which the permission table grants
// nothing; it is not remembered, and shows once its page is ready.
NativeWindow* Runtime::open_popup(const std::string& opener, const std::string& address) {
    const WindowConfig config{
        .label = "popup-" + std::to_string(++popups_opened_),
        .url = address,
        .title = context_.config.identity.product_name,
        .width = PopupDefaultWidth,
        .height = PopupDefaultHeight,
        .visible = false,
        .drag_drop_enabled = false,
        .find_in_page = true,
    };
    auto popup = make_window(config, &opener);
    if (!popup) {
        log_line("a pop-up of " + opener + " could not be opened: " + popup.error().message);
        return nullptr;
    }
    // The table holds the shared reference, so the bare pointer is good for as long as the pop-up
    // stays in it.
    return popup->get();
}

void Runtime::popup_ready(const std::string& label, const PopupFeatures& features) {
    const auto window = find_window(label);
    const auto opener = popup_openers_.find(label);
    // Only pop-ups have an entry in popup_openers_, so a ready report from an ordinary window ends
    // here.
    if (!window || opener == popup_openers_.end()) return;
    const auto opener_window = find_window(opener->second);
    const Screen screen = platform_->screen();
    // If the opener has closed meanwhile, the pop-up is placed relative to where it already is.
    const Rect over = opener_window ? opener_window->place() : window->place();
    (void)window->move_to(popup_place(over, features, screen));
    // Comes after the move and before the show, so the pop-up appears at its final place with the
    // program awake.
    tray_rest_->before_show();
    (void)window->show();
    focus_asked_ = true;
    (void)window->bring_to_front();
}

std::shared_ptr<NativeWindow> Runtime::find_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
}

// Unlike find_window(), this takes no lock and returns a bare pointer, good until the entry is
// erased.
WindowController* Runtime::find_controller(std::string_view label) const {
    const auto found = controllers_.find(label);
    return found == controllers_.end() ? nullptr : found->second.get();
}

Status Runtime::window_request(const std::string& label, WindowRequest request) {
    if (!platform_ || !platform_->is_loop_thread()) {
        // Queued: a window that is not there fails now, and what goes wrong
        // on the loop later is logged, as no caller waits for it.
        if (!has_window(label)) return fail("no window labelled " + label);
        // The repeated call finds itself on the loop thread and takes the direct path below.
        // Success returned to the first caller means queued, not done.
        post([self = shared_from_this(), label, request] {
            if (const auto done = self->window_request(label, request); !done)
                log_line("the window " + label + " did not do what was asked: " + done.error().message);
        });
        return {};
    }
    const auto window = find_window(label);
    if (!window) return fail("no window labelled " + label);
    // Read once, before coming_back() may move the window, so the placing and the choice of action
    // rest on the same state.
    const WindowState state = window->state();
    if (request == WindowRequest::Hide) {
        // Has to come before the hide: take_places() passes over windows that are not visible.
        places_->going_away();
    } else {
        places_->coming_back(label, *window, state);
    }
    // A window that rests wakes before it is shown; one that went may leave every window off screen.
    Status done;
    switch (action_for(request, state, platform_->tray_host_present())) {
        case WindowAction::None: return {};
        // The actions that bring a window back return at once. Only hiding and minimising go on to
        // windows_came_or_went() below.
        case WindowAction::Restore: tray_rest_->before_show(); return window->restore();
        case WindowAction::Show: tray_rest_->before_show(); return window->show();
        case WindowAction::BringToFront:
            tray_rest_->before_show();
            focus_asked_ = true;
            return window->bring_to_front();
        case WindowAction::Hide: done = window->hide(); break;
        case WindowAction::Minimize: done = window->minimize(); break;
    }
    windows_came_or_went();
    return done;
}

// Tells whether `handle` asked for focus, without losing a request made earlier. If the flag was
// set and `handle` asks for nothing, it is cleared, the result is false, and the flag is set
// again. If `handle` asks, the result is true and the flag stays set for an enclosing call.
bool Runtime::gives_focus(const std::function<void()>& handle) {
    const bool asked_before = std::exchange(focus_asked_, false);
    handle();
    return std::exchange(focus_asked_, asked_before || focus_asked_);
}

bool Runtime::any_window_on_screen() const {
    std::lock_guard lock(windows_mutex_);
    return std::ranges::any_of(windows_, [](const auto& entry) { return entry.second->state().visible; });
}

void Runtime::windows_came_or_went() {
    // Does nothing while services initialise or after the teardown in run(), when there is no
    // tray_rest_.
    if (tray_rest_) tray_rest_->windows_on_screen(any_window_on_screen());
}

bool Runtime::zoom(const std::string& label, ZoomStep step) {
    WindowController* controller = find_controller(label);
    if (!controller) return false;
    const auto level = controller->zoom(step);
    // Only a level the controller returns is remembered; without one the result is false, as for a
    // label that has no controller.
    if (level) places_->zoomed(label, *level);
    return level.has_value();
}

Status Runtime::close_window(const std::string& label) {
    if (!platform_) return fail("the event loop is not running");
    if (!has_window(label)) return fail("no window labelled " + label);
    // Posted even from the loop thread, so a handler that closes its own window returns before the
    // teardown begins. Success means the request is queued; a handler may still cancel it.
    platform_->post([weak = std::weak_ptr<Runtime>(shared_from_this()), label] {
        if (auto self = weak.lock()) self->close_requested(label, /*inside_native_event=*/false);
    });
    return {};
}

// Runs the handlers for a close request; unless one cancels it, the window is
// taken out of the table and destroyed: at once, or once the current event has
// finished when the request came from the window itself.
void Runtime::close_requested(const std::string& label, bool inside_native_event) {
    bool cancelled = false;
    dispatch_window_event(label, WindowEventKind::CloseRequested, &cancelled);
    if (cancelled) return;
    std::shared_ptr<NativeWindow> window;
    {
        std::lock_guard lock(windows_mutex_);
        auto found = windows_.find(label);
        // Of two close requests queued for one label, the second finds no entry and stops here, so
        // Destroyed is not sent twice.
        if (found == windows_.end()) return;
        window = std::move(found->second);
        windows_.erase(found);
    }
    // The controller may be delivering a held key to the window that reported the close.
    std::shared_ptr<WindowController> controller = std::move(controllers_.at(label));
    controllers_.erase(label);
    places_->closed(label);
    popup_openers_.erase(label);
    // The posted task keeps window and controller alive until the destruction. The tables have
    // already forgotten them, so the label can be used again at once.
    if (inside_native_event)
        platform_->post([window, controller] { window->destroy(); });
    else
        window->destroy();
    // The window destroyed later is already out of the table, and off screen.
    windows_came_or_went();
    // Sent last, so handlers find the label gone from has_window(). After a close from inside a
    // native event, the native window itself is destroyed later than this.
    dispatch_window_event(label, WindowEventKind::Destroyed, nullptr);
}

void Runtime::dispatch_window_event(const std::string& label, WindowEventKind kind, bool* cancel) {
    const Window window(shared_from_this(), label);
    const WindowEvent event(kind, cancel);
    // Every handler runs, even after one has cancelled; `cancel` is null for the kinds that nobody
    // can cancel.
    for (const auto& handler : window_event_handlers_) call_handler([&] { handler(window, event); });
}

Result<TrayIcon> Runtime::create_tray_icon(TrayIconSpec spec) {
    Platform* platform = SELVARO_TRY(this->platform());
    // Numbered by how many trays there are: with two present the next is tray-3. A failed creation
    // adds none, so its number is used again.
    const std::string id = "tray-" + std::to_string(trays_.size() + 1);
    std::weak_ptr<Runtime> weak = shared_from_this();
    NativeTrayEvents events{
        .pointer =
            [weak, id, handler = spec.on_pointer_event](const TrayPointerEvent& event) {
                // An event without a handler, or one that arrives after the runtime has gone, is
                // dropped.
                if (auto self = weak.lock(); self && handler)
                    self->call_handler([&] { handler(TrayIcon(self, id), event); });
            },
        .menu =
            [weak, handler = spec.on_menu_event](const std::string& menu_id) {
                if (auto self = weak.lock(); self && handler)
                    self->call_handler([&] { handler(self->handle(), MenuEvent{menu_id}); });
            },
    };
    // The handlers were copied out of `spec` above, so the platform still receives it whole.
    trays_.push_back(SELVARO_TRY(platform->create_tray(spec, std::move(events))));
    return TrayIcon(shared_from_this(), id);
}

Status Runtime::open_url(const std::string& url) {
    // Unlike create_tray_icon(), this does not bring the platform up on demand but fails until it
    // has been started.
    if (!platform_) return fail("the event loop is not running");
    return platform_->open_url(url);
}

Status Runtime::show_notice(const Notice& notice) {
    if (!platform_) return fail("the desktop notification service is not running");
    // The notice goes out under the identity from the application's context, so callers supply
    // only its content.
    return platform_->send_notice(context_.config.identity, notice);
}

}  // namespace selvaro::shell
