#include "core/screen/CanonicalText.h"

#include <glib.h>

#include <cstring>
#include <memory>

namespace korvel {

namespace {

bool isASCII(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// Null when `s` is not valid UTF-8. GLib's validation also rejects NUL bytes, which matters:
// the normaliser would otherwise stop at the first NUL and call "é\0a" and "é\0b" the same.
GText decomposed(std::string_view s) {
    if (!g_utf8_validate_len(s.data(), s.size(), nullptr)) return nullptr;
    return GText(g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD));
}

} // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // No code point decomposes to nothing, so a non-empty text never equals the empty one.
    if (a.empty() || b.empty()) return false;
    // ASCII has no decompositions and cannot compose. One ASCII side is not enough, though:
    // U+212A KELVIN SIGN decomposes to plain "K".
    if (isASCII(a) && isASCII(b)) return false;
    const GText na = decomposed(a);
    if (!na) return false;
    const GText nb = decomposed(b);
    if (!nb) return false;
    return std::strcmp(na.get(), nb.get()) == 0;
}

} // namespace korvel
