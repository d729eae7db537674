#include "core/screen/CanonicalText.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

using namespace std::string_literals;

TEST(CanonicalText, Equivalence) {
    struct Case {
        const char* name;
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same ASCII", "Volume", "Volume", true},
        {"different ASCII", "Volume", "volume", false},
        {"both empty", "", "", true},
        {"empty and a lone combining mark", "", "\u0301", false},
        {"composed and decomposed", "Caf\u00E9", "Cafe\u0301", true},
        {"accent on another letter", "Caf\u00E9", "Cafa\u0301", false},
        {"accent missing", "Caf\u00E9", "Cafe", false},
        {"Hangul syllable and its jamo", "\uD55C", "\u1112\u1161\u11AB", true},
        {"combining marks in either order", "a\u0323\u0301", "a\u0301\u0323", true},
        {"same-class marks keep their order", "a\u0301\u0300", "a\u0300\u0301", false},
        // Only one side is ASCII, yet the texts are the same: the fast path must not decide.
        {"Kelvin sign and K", "K", "\u212A", true},
        {"Greek question mark and semicolon", "Ready;", "Ready\u037E", true},
        {"compatibility ligature is not canonical", "fi", "\uFB01", false},
        {"full-width letter is not canonical", "A", "\uFF21", false},
        {"same invalid bytes", "\xFF\xFE", "\xFF\xFE", true},
        {"different invalid bytes", "\xFF", "\xFE", false},
        {"invalid text is compared bytewise", "Cafe\u0301\xFF", "Caf\u00E9\xFF", false},
        {"truncated sequence", "Caf\xC3", "Caf\u00E9", false},
        {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80x", false},
        {"texts differing after a NUL", "\u00E9\0a"s, "\u00E9\0b"s, false},
        {"same texts holding a NUL", "\u00E9\0a"s, "\u00E9\0a"s, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal) << c.name;
    }
}

} // namespace
} // namespace korvel
