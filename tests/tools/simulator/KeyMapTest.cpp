#include "tools/simulator/KeyMap.h"

#include <gtest/gtest.h>
#include <set>

namespace korvel::simulator {
namespace {

using S = Key::Special;

TEST(KeyDecoder, TurnsBytesIntoKeysAlsoWhenAReadSplitsASequence) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"letters", {"aZ "}, {Key::character('a'), Key::character('Z'), Key::character(' ')}},
        {"arrows", {"\x1b[A\x1b[D"}, {Key::of(S::up), Key::of(S::left)}},
        {"arrow split after ESC", {"\x1b", "[B"}, {Key::of(S::down)}},
        {"arrow split after [",
         {"q\x1b[", "Cw"},
         {Key::character('q'), Key::of(S::right), Key::character('w')}},
        {"application-mode arrow", {"\x1bOA"}, {Key::of(S::up)}},
        {"xterm F1 and F4", {"\x1bOP\x1bOS"}, {Key::of(S::f1), Key::of(S::f4)}},
        {"F5 to F8",
         {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~"},
         {Key::of(S::f5), Key::of(S::f6), Key::of(S::f7), Key::of(S::f8)}},
        {"F6 split inside the number", {"\x1b[1", "7~"}, {Key::of(S::f6)}},
        {"F2 with a modifier", {"\x1b[12;2~"}, {Key::of(S::f2)}},
        {"Linux console F3", {"\x1b[[C"}, {Key::of(S::f3)}},
        {"unknown sequence dropped", {"\x1b[99~x"}, {Key::character('x')}},
        {"ESC then a sequence", {"\x1b\x1b[A"}, {Key::of(S::escape), Key::of(S::up)}},
        {"tab and enter", {"\t\r"}, {Key::of(S::tab), Key::of(S::enter)}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<Key> keys;
        for (const std::string& read : c.reads) {
            const auto got = decoder.feed(read);
            keys.insert(keys.end(), got.begin(), got.end());
        }
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_TRUE(decoder.flush().empty()) << c.what; // nothing left over
    }
}

TEST(KeyDecoder, ALoneEscapeIsAKeyOnlyWhenNothingFollows) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_EQ(decoder.flush(), std::vector<Key>{Key::of(S::escape)});
    EXPECT_TRUE(decoder.feed("\x1b[").empty());
    EXPECT_TRUE(decoder.flush().empty()); // half a sequence is no key
    EXPECT_EQ(decoder.feed("a"), std::vector<Key>{Key::character('a')});
}

TEST(KeyDecoder, AnEndlessSequenceDoesNotGrowWithoutBound) {
    KeyDecoder decoder;
    std::string junk = "\x1b[";
    junk.append(100, '1');
    decoder.feed(junk);
    EXPECT_EQ(decoder.feed("b"), std::vector<Key>{Key::character('b')});
}

TEST(KeyMap, KeysPlayTheControlsTheHelpPromises) {
    using namespace KeyAction;
    struct Case {
        Key key;
        std::optional<Value> action;
    };
    const Case cases[] = {
        {Key::character('z'), Pad{0, 0}},
        {Key::character(','), Pad{7, 0}},
        {Key::character('1'), Pad{0, 3}},
        {Key::character('i'), Pad{7, 2}},
        {Key::character('9'), Scene{3}},
        {Key::character('.'), Scene{0}},
        {Key::character('Q'), Turn{PushEncoder::track1, 1}},
        {Key::character('K'), Turn{PushEncoder::track8, -1}},
        {Key::character('O'), Turn{PushEncoder::master, 1}},
        {Key::character('L'), Turn{PushEncoder::master, -1}},
        {Key::of(S::f1), ScreenTop{0}},
        {Key::of(S::f8), ScreenTop{7}},
        {Key::character('!'), ScreenBottom{0}},
        {Key::character('*'), ScreenBottom{7}},
        {Key::character('M'), Press{PushButton::mix}},
        {Key::character('V'), Press{PushButton::device}},
        {Key::character('C'), Press{PushButton::scale}},
        {Key::character('p'), Press{PushButton::setup}},
        {Key::character(' '), Press{PushButton::play}},
        {Key::of(S::up), Press{PushButton::up}},
        {Key::character('Z'), Hold{PushButton::shift}},
        {Key::character('\''), Hold{PushButton::solo}},
        {Key::of(S::tab), SwitchHalf{}},
        {Key::character('\x04'), Quit{}},
        {Key::of(S::escape), std::nullopt},
        {Key::character('~'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actionFor(c.key), c.action) << "key '" << c.key.ch << "' " << int(c.key.special);
}

// Both halves together must reach each of the 64 pads exactly once.
TEST(KeyMap, EveryPadIsReachable) {
    std::set<int> pads;
    int keys = 0;
    for (int c = 0x20; c < 0x7F; ++c) {
        const auto action = actionFor(Key::character(static_cast<char>(c)));
        const auto* pad = action ? std::get_if<KeyAction::Pad>(&*action) : nullptr;
        if (!pad) continue;
        ++keys;
        for (bool upper : {false, true})
            pads.insert(pad->column + 8 * padRow(pad->row, upper));
    }
    EXPECT_EQ(keys, 32);
    EXPECT_EQ(pads.size(), 64u);
}

} // namespace
} // namespace korvel::simulator
