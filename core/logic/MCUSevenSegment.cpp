// The seven-segment displays: the ten time-code digits and the two assignment digits.

#include "core/logic/MCUModel.h"

#include <string_view>

namespace korvel {

namespace {

constexpr std::string_view figureSpace = "\u2007"; // as wide as a digit, so the time never jumps
constexpr std::string_view middleDot = "\u00B7";

} // namespace

char MCUModel::sevenSegmentCharacter(std::uint8_t value) {
    // Six bits of character code: 0x00–0x1F stand for 0x40–0x5F ("@", "A"–"Z", …), 0x20–0x3F for
    // themselves (space, digits, punctuation).
    const int code = value & 0x3F;
    return static_cast<char>(code <= 0x1F ? code + 0x40 : code);
}

std::string MCUModel::timeString() const {
    std::string text;
    for (int i = timeDigitCount - 1; i >= 0; --i)
        text += timeDigits_[static_cast<std::size_t>(i)];
    return text;
}

std::string MCUModel::timeDisplay() const {
    std::string text;
    for (char c : timeString()) {
        if (c == ' ')
            text += figureSpace;
        else
            text += c;
    }
    return text;
}

bool MCUModel::timeIsSMPTE() const {
    return led(selectSMPTE) != 0 && led(selectBeats) == 0;
}

std::string MCUModel::positionDisplay() const {
    const std::string d = timeString(); // d[0] is the leftmost digit
    if (d.find_first_not_of(' ') == std::string::npos) return {};

    if (timeIsSMPTE()) {
        auto pair = [&](std::size_t first) {
            std::string two = d.substr(first, 2);
            for (char& c : two)
                if (c == ' ') c = '0';
            return two;
        };
        const std::string hours = d[0] == ' ' ? "00" : std::string("0") + d[0];
        return hours + ":" + pair(1) + ":" + pair(3) + ":" + pair(5);
    }

    const std::string_view digits = d;
    std::string_view bar = digits.substr(0, 3);
    const auto first = bar.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    bar = bar.substr(first, bar.find_last_not_of(' ') - first + 1);

    std::string text;
    for (std::size_t i = bar.size(); i < 3; ++i)
        text += figureSpace;
    text += "Bar ";
    text += bar;
    text += " ";
    text += middleDot;
    text += " ";
    if (d[4] == ' ')
        text += figureSpace;
    else
        text += d[4];
    return text;
}

std::string MCUModel::assignString() const {
    return {assignDigits_[1], assignDigits_[0]};
}

bool MCUModel::channelView() const {
    return (assignRaw_[0] & 0x40) != 0;
}

} // namespace korvel
