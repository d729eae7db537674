#include "core/music/NoteRepeat.h"

namespace korvel::NoteRepeat {

constinit const std::array<std::string_view, count> labels = {
    "1/4", "1/4t", "1/8", "1/8t", "1/16", "1/16t", "1/32", "1/32t",
};

constinit const std::array<double, count> beats = {
    1.0, 2.0 / 3.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0, 1.0 / 8.0, 1.0 / 12.0,
};

} // namespace korvel::NoteRepeat
