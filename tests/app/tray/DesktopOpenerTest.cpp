#include "app/tray/DesktopOpener.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(DesktopOpener, OnlyWebAddressesAreOpenedAndAlwaysAsOneArgument) {
    struct Case {
        std::string url;
        bool opened;
    } cases[] = {
        {"https://example.org/guide", true},
        {"http://example.org", true},
        {"HTTPS://Example.org/a?b=c#d", true},
        {"https://example.org/a%20b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org", false},
        {"https:example.org", false},
        {"https://", false},
        {"https:///path", false},
        {"https://example.org/a b", false},
        {"https://example.org/\nsecond", false},
        {"https://exämple.org", false}, // not percent-encoded
        {"-https://example.org", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Calls calls;
        const DesktopOpener opener([&](const std::vector<std::string>& arguments) {
            calls.push_back(arguments);
            return true;
        });
        EXPECT_EQ(opener.openURL(c.url), c.opened) << c.url;
        const Calls expected = c.opened ? Calls{{"xdg-open", c.url}} : Calls{};
        EXPECT_EQ(calls, expected) << c.url;
    }
}

TEST(DesktopOpener, ADocumentByItsAbsolutePathOnly) {
    Calls calls;
    const DesktopOpener opener([&](const std::vector<std::string>& arguments) {
        calls.push_back(arguments);
        return false; // the opener could not start
    });
    EXPECT_FALSE(opener.openFile("/usr/share/doc/korvel/user-guide.pdf"));
    EXPECT_FALSE(opener.openFile("user-guide.pdf"));
    EXPECT_EQ(calls, (Calls{{"xdg-open", "/usr/share/doc/korvel/user-guide.pdf"}}));
}

} // namespace
} // namespace korvel
