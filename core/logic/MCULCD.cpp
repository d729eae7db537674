// The 2 × 56-character LCD: Logic's writes into it, and the readings of its cells and running messages.

#include "core/logic/MCUModel.h"

#include <algorithm>
#include <string_view>

namespace korvel {

namespace {

constexpr std::size_t cellWidth = MCUModel::lcdCellWidth;
// The last character of each cell: Logic leaves it blank between channel cells and writes through
// it only when one text runs across the whole row.
constexpr std::size_t separator = cellWidth - 1;

char printable(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ';
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

void MCUModel::writeLCD(std::size_t position, const std::uint8_t* characters, std::size_t count) {
    // Whatever position and length a message claims, nothing lands outside the display.
    for (std::size_t i = 0; i < count && position + i < lcdSize; ++i)
        lcd_[position + i] = characters[i];
}

std::string MCUModel::lcdLine(bool lower) const {
    const std::size_t start = lower ? lcdRowLength : 0;
    std::string line(lcdRowLength, ' ');
    for (std::size_t i = 0; i < lcdRowLength; ++i)
        line[i] = printable(lcd_[start + i]);
    return line;
}

std::string MCUModel::lcdText(int strip, bool lower) const {
    if (strip < 0 || strip >= stripCount) return {};
    const std::string line = lcdLine(lower);
    return std::string(
        trimmed(std::string_view(line).substr(static_cast<std::size_t>(strip) * cellWidth, cellWidth)));
}

bool MCUModel::lineIsMessage(bool lower) const {
    const std::string line = lcdLine(lower);
    for (std::size_t cell = 0; cell < stripCount; ++cell)
        if (line[cell * cellWidth + separator] != ' ') return true;
    return false;
}

std::optional<std::string> MCUModel::lineMessage(bool lower) const {
    const std::string line = lcdLine(lower);
    std::size_t cell = 0;
    while (cell < stripCount && line[cell * cellWidth + separator] == ' ')
        ++cell;
    if (cell == stripCount) return std::nullopt;

    std::string message;
    std::string_view rest = std::string_view(line).substr(cell * cellWidth);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find(' '), rest.size());
        if (!message.empty()) message += ' ';
        message += rest.substr(0, end);
        rest.remove_prefix(end);
    }
    return message;
}

} // namespace korvel
