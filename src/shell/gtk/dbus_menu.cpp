/*
 * Answers property reads and method calls for a menu kept as a vector, with node n at index n - 1.
 * Layouts and dictionaries are built afresh for each request as floating variants, which the
 * enclosing container or the reply takes over. A call changes nothing here: a click comes back as
 * an entry id in the reply's delivery, for the caller to act on. Node numbers arrive from the bus,
 * so they are checked against the menu's range before they index the vector.
 */
#include "shell/gtk/dbus_menu.h"

#include <algorithm>

namespace selvaro::shell::gtk {

// Writes each underscore twice, so "my_file" becomes "my__file". The reserved size is only a first
// estimate, as each underscore adds a character.
std::string menu_label(std::string_view text) {
    std::string label;
    label.reserve(text.size());
    for (const char c : text) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// Each value is a new floating variant, which the caller has to take over.
GVariant* DbusMenu::property(std::string_view name) const {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

// An empty names list asks for every property. Otherwise only listed keys go in, and a name the
// node does not have is left out without an error. Callers check the node first: at() throws for
// one outside the menu.
GVariant* DbusMenu::node_properties(gint32 node, const std::vector<std::string>& names) const {
    const auto wanted = [&names](std::string_view key) {
        return names.empty() || std::ranges::find(names, key) != names.end();
    };
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    if (node == RootNode) {
        if (wanted("children-display"))
            g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        const Entry& entry = entries_.at(static_cast<std::size_t>(node - 1));
        if (wanted("label"))
            g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
        if (wanted("enabled"))
            g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
        if (wanted("visible")) g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
        if (wanted("type")) g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("standard"));
    }
    return g_variant_builder_end(&properties);
}

// With two entries, depth 1 on the root gives node 0 holding nodes 1 and 2, while depth 0 gives
// node 0 with an empty child array. Each child is built at depth 0 and boxed as a variant, as the
// "av" array requires.
GVariant* DbusMenu::node_layout(gint32 node, gint32 depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A depth of -1 means all levels; entries have no children of their own.
    if (node == RootNode && depth != 0) {
        for (gint32 entry = 1; entry <= menu_size(); ++entry)
            g_variant_builder_add(&children, "v", node_layout(entry, 0, names));
    }
    return g_variant_new("(i@a{sv}@av)", node, node_properties(node, names), g_variant_builder_end(&children));
}

// The parameters are unpacked without a type check, so they must already match the method's
// signature. Calls about a single node's layout or property refuse an unknown node, while the
// group calls skip it or list it in their reply.
Reply DbusMenu::call(std::string_view method, GVariant* parameters) const {
    if (method == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        g_variant_get_child(parameters, 0, "i", &parent);
        g_variant_get_child(parameters, 1, "i", &depth);
        const GVariantPtr names(g_variant_get_child_value(parameters, 2));
        if (!is_menu_node(parent)) return refuse("no menu item " + std::to_string(parent));
        return reply_with(
            g_variant_new("(u@(ia{sv}av))", Revision, node_layout(parent, depth, strings_of(names.get()))));
    }
    if (method == "GetGroupProperties") {
        const GVariantPtr ids(g_variant_get_child_value(parameters, 0));
        const GVariantPtr names(g_variant_get_child_value(parameters, 1));
        const auto wanted_names = strings_of(names.get());
        std::vector<gint32> nodes = ints_of(ids.get());
        // No ids means every node, the root included: 0, 1, 2 for a menu of two entries.
        if (nodes.empty()) {
            for (gint32 node = RootNode; node <= menu_size(); ++node) nodes.push_back(node);
        }
        GVariantBuilder groups;
        g_variant_builder_init(&groups, G_VARIANT_TYPE("a(ia{sv})"));
        for (const gint32 node : nodes) {
            if (is_menu_node(node))
                g_variant_builder_add(&groups, "(i@a{sv})", node, node_properties(node, wanted_names));
        }
        return reply_with(g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&groups)));
    }
    if (method == "GetProperty") {
        gint32 node = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &node, &name);
        if (!is_menu_node(node)) return refuse("no menu item " + std::to_string(node));
        // The dictionary starts out floating, so it is sunk to give the pointer a reference to
        // release.
        const GVariantPtr properties(g_variant_ref_sink(node_properties(node, {name})));
        // A name the node lacks left the dictionary empty, so the lookup finds nothing; asking the
        // root for "label" ends here.
        GVariantPtr value(g_variant_lookup_value(properties.get(), name, nullptr));
        if (!value) return refuse(std::string("no property ") + name);
        return reply_with(g_variant_new("(v)", value.get()));
    }
    if (method == "Event") {
        gint32 node = 0;
        const gchar* event_id = nullptr;
        g_variant_get_child(parameters, 0, "i", &node);
        g_variant_get_child(parameters, 1, "&s", &event_id);
        // Other events, the root and unknown nodes leave the delivery empty and still get a normal
        // empty reply.
        Delivery delivery;
        if (is_menu_entry(node) && std::string_view(event_id) == "clicked")
            delivery.menu_ids.push_back(entries_[static_cast<std::size_t>(node - 1)].id);
        return deliver(std::move(delivery));
    }
    if (method == "EventGroup") {
        const GVariantPtr events(g_variant_get_child_value(parameters, 0));
        Delivery delivery;
        std::vector<gint32> unknown;
        const gsize count = g_variant_n_children(events.get());
        for (gsize i = 0; i < count; ++i) {
            const GVariantPtr event(g_variant_get_child_value(events.get(), i));
            gint32 node = 0;
            const gchar* event_id = nullptr;
            g_variant_get_child(event.get(), 0, "i", &node);
            g_variant_get_child(event.get(), 1, "&s", &event_id);
            // For a menu of two entries, clicks on 2, 5 and 0 deliver the id of entry 2 and report
            // 5 as unknown; the root is known but has nothing to deliver.
            if (!is_menu_node(node)) {
                unknown.push_back(node);
            } else if (node != RootNode && std::string_view(event_id) == "clicked") {
                delivery.menu_ids.push_back(entries_[static_cast<std::size_t>(node - 1)].id);
            }
        }
        Reply reply = reply_with(g_variant_new("(@ai)", int_array(unknown)));
        // This call needs both a value and a delivery, so the delivery is added to the finished
        // reply.
        reply.delivery = std::move(delivery);
        return reply;
    }
    // False tells the caller that its layout is still current, which holds because the entries
    // never change.
    if (method == "AboutToShow") return reply_with(g_variant_new("(b)", FALSE));
    if (method == "AboutToShowGroup") {
        const GVariantPtr ids(g_variant_get_child_value(parameters, 0));
        std::vector<gint32> unknown;
        for (const gint32 node : ints_of(ids.get()))
            if (!is_menu_node(node)) unknown.push_back(node);
        // The first array lists the menus that need a new layout, so it stays empty; the second
        // lists the unknown ids.
        return reply_with(g_variant_new("(@ai@ai)", int_array({}), int_array(unknown)));
    }
    return refuse("unknown method " + std::string(method));
}

}  // namespace selvaro::shell::gtk
