#pragma once
// The tray's view of a dbusmenu layout: each entry with the properties a tray draws it from.

#include "tests/app/tray/TrayHost.h"

#include <ostream>
#include <string>
#include <vector>

namespace korvel::test {

struct ShownEntry {
    int id = 0;
    std::string type; ///< "separator", or empty for an ordinary entry
    std::string label;
    bool enabled = true;    ///< absent means enabled
    std::string toggleType; ///< "checkmark" or empty
    int toggleState = -1;   ///< absent: -1
    std::string shortcut;   ///< the keys joined with "+", e.g. "Control+q"
    std::size_t children = 0;

    bool operator==(const ShownEntry&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ShownEntry& e) {
        return out << "{" << e.id << " '" << e.type << "' '" << e.label << "' " << e.enabled << " '"
                   << e.toggleType << "' " << e.toggleState << " '" << e.shortcut << "' " << e.children
                   << "}";
    }
};

/// One node of a layout, (ia{sv}av).
inline ShownEntry shownEntry(GVariant* node) {
    ShownEntry e;
    Variant id = own(g_variant_get_child_value(node, 0));
    Variant properties = own(g_variant_get_child_value(node, 1));
    Variant children = own(g_variant_get_child_value(node, 2));
    e.id = g_variant_get_int32(id.get());
    e.children = g_variant_n_children(children.get());
    const char* text = nullptr;
    if (g_variant_lookup(properties.get(), "type", "&s", &text)) e.type = text;
    if (g_variant_lookup(properties.get(), "label", "&s", &text)) e.label = text;
    if (g_variant_lookup(properties.get(), "toggle-type", "&s", &text)) e.toggleType = text;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties.get(), "enabled", "b", &enabled)) e.enabled = enabled;
    gint32 state = -1;
    if (g_variant_lookup(properties.get(), "toggle-state", "i", &state)) e.toggleState = state;
    if (Variant shortcut = own(g_variant_lookup_value(properties.get(), "shortcut", G_VARIANT_TYPE("aas")))) {
        for (std::size_t i = 0; i < g_variant_n_children(shortcut.get()); ++i) {
            Variant keys = own(g_variant_get_child_value(shortcut.get(), i));
            gsize count = 0;
            const gchar** strv = g_variant_get_strv(keys.get(), &count);
            for (gsize k = 0; k < count; ++k)
                e.shortcut += (e.shortcut.empty() ? "" : "+") + std::string(strv[k]);
            g_free(strv);
        }
    }
    return e;
}

/// The entries under a layout's root, in order.
inline std::vector<ShownEntry> shownEntries(GVariant* layout) {
    std::vector<ShownEntry> entries;
    if (!layout) return entries;
    Variant children = own(g_variant_get_child_value(layout, 2));
    for (std::size_t i = 0; i < g_variant_n_children(children.get()); ++i) {
        Variant boxed = own(g_variant_get_child_value(children.get(), i));
        Variant node = own(g_variant_get_variant(boxed.get()));
        entries.push_back(shownEntry(node.get()));
    }
    return entries;
}

/// The id of the entry labelled `label`; 0 when there is none.
inline int idOf(GVariant* layout, const std::string& label) {
    for (const ShownEntry& e : shownEntries(layout))
        if (e.label == label) return e.id;
    return 0;
}

} // namespace korvel::test
