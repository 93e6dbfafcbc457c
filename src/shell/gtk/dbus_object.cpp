/*
 * Builds replies for the tray's D-Bus objects and converts between GVariant arrays and C++
 * vectors. Each reply builder fills one field of a fresh reply: the value, the refusal message or
 * the delivery. The vectors hold copies, so they can outlive the variant they were read from.
 */
#include "shell/gtk/dbus_object.h"

namespace selvaro::shell::gtk {

bool valid_text(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> strings;
    const gsize count = g_variant_n_children(array);
    strings.reserve(count);
    for (gsize i = 0; i < count; ++i) {
        const gchar* text = nullptr;
        g_variant_get_child(array, i, "&s", &text);
        strings.emplace_back(text);
    }
    return strings;
}

std::vector<gint32> ints_of(GVariant* array) {
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(array, &count, sizeof(gint32)));
    return {values, values + count};
}

GVariant* int_array(const std::vector<gint32>& values) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(), sizeof(gint32));
}

Reply reply_with(GVariant* value) {
    Reply reply;
    // Sinking takes over a floating value; for one that already has an owner it adds a reference.
    reply.value.reset(g_variant_ref_sink(value));
    return reply;
}

Reply refuse(std::string message) {
    Reply reply;
    reply.invalid_args = std::move(message);
    return reply;
}

Reply deliver(Delivery delivery) {
    Reply reply;
    reply.delivery = std::move(delivery);
    return reply;
}

}  // namespace selvaro::shell::gtk
