#include "core/logic/OutputStrip.h"

#include <glib.h>
#include <initializer_list>
#include <memory>
#include <string>

namespace korvel {

namespace {

// The name without its invalid bytes, so that GLib's UTF-8 functions may read it.
std::string validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        // A stray or truncated byte is dropped and reading resumes at the next one. GLib
        // reports NUL as truncated, so it goes too (it would end the text for GLib below).
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        out.append(p, static_cast<std::size_t>(next - p));
        p = next;
    }
    return out;
}

// Lower case, then only letters and digits of any script. A combining mark stays with the
// letter it follows, so that a decomposed "ä" does not turn into a plain "a".
std::string letterDigitKey(std::string_view name) {
    const std::string valid = validUTF8(name);
    const std::unique_ptr<gchar, decltype(&g_free)> lower(
        g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), g_free);
    std::string key;
    bool kept = false;
    for (const gchar* p = lower.get(); *p != '\0';) {
        const gchar* next = g_utf8_next_char(p);
        const gunichar c = g_utf8_get_char(p);
        kept = g_unichar_isalnum(c) || (kept && g_unichar_ismark(c));
        if (kept) key.append(p, static_cast<std::size_t>(next - p));
        p = next;
    }
    return key;
}

bool startsWithAny(std::string_view key, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (key.starts_with(prefix)) return true;
    }
    return false;
}

} // namespace

std::optional<OutputStrip> classifyOutputStrip(std::string_view name) {
    const std::string key = letterDigitKey(name);
    if (key.empty()) return std::nullopt;
    if (key.starts_with("master") || key == "mstr" || key == "mastr") return OutputStrip::master;
    if (startsWithAny(key, {"stereo", "stout", "strout", "stereout", "output"}))
        return OutputStrip::stereoOut;
    // "Out 3" is an output pair; "Outro" is a track.
    constexpr std::string_view out = "out";
    if (key.size() > out.size() && key.starts_with(out)) {
        if (g_unichar_isdigit(g_utf8_get_char(key.data() + out.size()))) return OutputStrip::stereoOut;
    }
    return std::nullopt;
}

} // namespace korvel
