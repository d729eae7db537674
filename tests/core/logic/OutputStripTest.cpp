#include "core/logic/OutputStrip.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace korvel {

void PrintTo(OutputStrip s, std::ostream* os) {
    *os << (s == OutputStrip::master ? "master" : "stereoOut");
}

namespace {

using namespace std::string_literals;

struct Case {
    std::string name;
    std::optional<OutputStrip> kind;
};

constexpr auto out = OutputStrip::stereoOut;
constexpr auto master = OutputStrip::master;

TEST(OutputStrip, ClassifiesByLettersAndDigitsOnly) {
    const Case cases[] = {
        {"Stereo Out", out},
        {"St.Out", out},
        {"Str Out", out},
        {"Output 1-2", out},
        {"Out 3", out},
        {"OUT-12", out},
        {"Master", master},
        {"MSTR", master},
        {"Mastr", master},
        {"Mastering Bus", master},
        {"  m.a.s.t.e.r  ", master},
        {"MSTR 2", std::nullopt}, // only the bare abbreviation
        {"Outro", std::nullopt},
        {"Out", std::nullopt},
        {"Audio 1", std::nullopt},
        {"", std::nullopt},
        {"--", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyOutputStrip(c.name), c.kind) << c.name;
}

TEST(OutputStrip, ReadsNamesAsUnicode) {
    const Case cases[] = {
        {"MASTER ÜBERSICHT", master},
        {"Out ٣", out},           // Arabic-Indic digit three
        {"Out ３", out},          // fullwidth digit three
        {"Out Ω3", std::nullopt}, // a letter of another script is kept, so no digit follows "out"
        {"Oút 3", std::nullopt},
        {"Ou\u0301t 3", std::nullopt},  // the same with a combining accent: it stays with its "u"
        {"Ｍａｓｔｅｒ", std::nullopt}, // fullwidth letters are not the word "master"
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyOutputStrip(c.name), c.kind) << c.name;
}

TEST(OutputStrip, SkipsBytesThatAreNotUTF8) {
    const Case cases[] = {
        {"Out \xFF"
         "3",
         out},
        {"\xE2\x82Out 1", out}, // truncated sequence before the name
        {"Master\xC3", master}, // truncated sequence at the end
        {"Ma\0ster"s, master},  // NUL inside the name
        {"M\xC0\xAF"
         "STR",
         master}, // overlong encoding of "/"
        {"Out\xED\xA0\x80"
         "4",
         out}, // encoded surrogate
        {"\xFF\xFE\x80", std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(classifyOutputStrip(cases[i].name), cases[i].kind) << i;
}

TEST(OutputStrip, Colors) {
    EXPECT_EQ(color(OutputStrip::stereoOut), (RGB{111, 214, 255}));
    EXPECT_EQ(color(OutputStrip::master), (RGB{255, 193, 77}));
}

} // namespace
} // namespace korvel
