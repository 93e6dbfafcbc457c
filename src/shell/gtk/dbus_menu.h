#pragma once

// The tray icon's menu on the bus: a com.canonical.dbusmenu object with a
// flat menu, the root (node 0) and one node per entry (1..n). The menu never
// changes once made.

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/dbus_object.h"

namespace selvaro::shell::gtk {

class DbusMenu {
public:
    struct Entry {
        std::string id;
        std::string label;  // with "_" doubled: a single one marks a mnemonic
        bool enabled = true;
    };

    explicit DbusMenu(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // A "clicked" event on an entry is delivered as the entry's id.
    Reply call(std::string_view method, GVariant* parameters) const;
    // nullptr for a property the interface does not have.
    GVariant* property(std::string_view name) const;

private:
    static constexpr guint32 Revision = 1;
    static constexpr gint32 RootNode = 0;

    bool is_menu_node(gint32 node) const { return node >= RootNode && node <= menu_size(); }
    bool is_menu_entry(gint32 node) const { return node > RootNode && node <= menu_size(); }
    gint32 menu_size() const { return static_cast<gint32>(entries_.size()); }
    GVariant* node_properties(gint32 node, const std::vector<std::string>& names) const;
    GVariant* node_layout(gint32 node, gint32 depth, const std::vector<std::string>& names) const;

    std::vector<Entry> entries_;
};

// A label that shows text as it is written.
std::string menu_label(std::string_view text);

}  // namespace selvaro::shell::gtk
