#pragma once

// Ownership of GLib handles: owning pointers with their release function, and
// a guard for numeric registrations (bus names owned or watched, exported
// objects, signal subscriptions and connections), released exactly once.

#include <gio/gio.h>

#include <functional>
#include <string>
#include <utility>

#include "shell/owned.h"

namespace selvaro::shell::gtk {

template <typename T>
using GObjectPtr = Owned<T, g_object_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
using GCharsPtr = Owned<gchar, g_free>;
using GNodeInfoPtr = Owned<GDBusNodeInfo, g_dbus_node_info_unref>;

// The release of a registration usually needs the object it was made on
// (the bus connection, the signal's instance), so it is a function.
class Registration {
public:
    Registration() = default;
    Registration(gulong id, std::function<void(gulong)> release) : id_(id), release_(std::move(release)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    Registration(Registration&& other) noexcept
        : id_(std::exchange(other.id_, 0)), release_(std::move(other.release_)) {}
    Registration& operator=(Registration&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            release_ = std::move(other.release_);
        }
        return *this;
    }
    ~Registration() { reset(); }

    explicit operator bool() const { return id_ != 0; }
    void reset() {
        if (id_ != 0 && release_) release_(std::exchange(id_, 0));
    }

private:
    gulong id_ = 0;
    std::function<void(gulong)> release_;
};

// A D-Bus signal subscription on connection, dropped with the guard.
inline Registration signal_subscription(GDBusConnection* connection, guint id) {
    return Registration(id, [connection](gulong subscribed) {
        g_dbus_connection_signal_unsubscribe(connection, static_cast<guint>(subscribed));
    });
}

inline std::string message_of(const GErrorPtr& error) {
    return error && error->message ? error->message : "unknown error";
}

}  // namespace selvaro::shell::gtk
