// The settings file's reader on any text: it never throws, and whatever it accepts it writes
// back in a form it reads as the same settings.

#include "core/settings/Settings.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string_view>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Settings> settings = Settings::fromJSON(text);
    if (!settings) return 0;
    const std::optional<std::string> written = settings->toJSON();
    if (!written) return 0; // a number JSON cannot hold
    const std::optional<Settings> again = Settings::fromJSON(*written);
    fuzz::require(again.has_value(), "written settings that do not read back");
    // Any pad mode but "Session" means note mode and is written as "Note".
    const auto asApplied = [](Settings s) {
        if (s.padMode != "Session") s.padMode = "Note";
        return s;
    };
    fuzz::require(asApplied(*again) == asApplied(*settings), "written settings that read back as others");
    fuzz::require(again->toJSON() == written, "settings read back that are written differently");
    return 0;
}
