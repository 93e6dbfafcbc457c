/*
 * Carries out the public handles by passing their requests to the shared Runtime, and collects the
 * program's parts in the Builder. Window, TrayIcon and ShellHandle hold a shared pointer, so
 * keeping one keeps the runtime alive. The Builder's setters only store what they are given and
 * return the builder for chaining.
 */
#include "selvaro/shell.h"

#include "shell/runtime.h"

namespace selvaro::shell {

// Holds the label, not the native window: each request names its window to the runtime by that
// label.
Window::Window(std::shared_ptr<Runtime> runtime, std::string label)
    : runtime_(std::move(runtime)), label_(std::move(label)) {}

ShellHandle Window::shell() const { return ShellHandle(runtime_); }
Status Window::restore() const { return runtime_->window_request(label_, WindowRequest::Restore); }
Status Window::show() const { return runtime_->window_request(label_, WindowRequest::Show); }
Status Window::bring_to_front() const { return runtime_->window_request(label_, WindowRequest::BringToFront); }
Status Window::present() const {
    // Bringing to front acts only on a visible, non-minimised window: this order.
    SELVARO_TRY(restore());
    // A step that fails ends the sequence with its error: if restoring fails, the window is
    // neither shown nor brought to front.
    SELVARO_TRY(show());
    return bring_to_front();
}
Status Window::hide() const { return runtime_->window_request(label_, WindowRequest::Hide); }
Status Window::close() const { return runtime_->close_window(label_); }

Status Notifications::show(const Notice& notice) const { return runtime_->show_notice(notice); }

Result<MenuItem> MenuItem::text_item(std::string id, std::string text, bool enabled,
                                     std::optional<std::string> accelerator) {
    // Only an empty id is refused; an empty text passes, and ids are not compared with those of
    // other items.
    if (id.empty()) return fail("a menu item needs an id");
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Menu Menu::with_items(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

ShellHandle TrayIcon::shell() const { return ShellHandle(runtime_); }

std::optional<Window> ShellHandle::get_window(std::string_view label) const {
    // The answer holds for this moment only; the window may close while the caller still has the
    // returned Window.
    if (!runtime_->has_window(label)) return std::nullopt;
    return Window(runtime_, std::string(label));
}

Result<Window> ShellHandle::create_window(const WindowConfig& config) const {
    return runtime_->create_window(config);
}

Result<TrayIcon> ShellHandle::create_tray_icon(TrayIconSpec spec) const {
    return runtime_->create_tray_icon(std::move(spec));
}

// The reference points into the runtime, so it must not outlive it.
const AppContext& ShellHandle::context() const { return runtime_->context(); }

void ShellHandle::exit(int code) const { runtime_->exit(code); }

Builder& Builder::add_service(std::unique_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}

// A second call replaces the earlier handler, whereas window event handlers add up in the order
// they were given.
Builder& Builder::set_page_command_handler(PageCommandHandler handler) {
    page_command_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::add_window_event_handler(WindowEventHandler handler) {
    window_event_handlers_.push_back(std::move(handler));
    return *this;
}

Builder& Builder::set_setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

}  // namespace selvaro::shell
