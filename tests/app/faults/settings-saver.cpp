// settings-saver PATH: saves settings to PATH again and again until it is killed, each save one
// step on from what the file held when it started (its tempo counts the saves), and after each
// save writes that count and a newline to standard output. The file grows and shrinks from one
// save to the next, so that a save cut short cannot pass for a whole one.

#include "app/shell/SettingsFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace korvel;

namespace {

Settings numbered(long n) {
    Settings s;
    s.tempo = static_cast<double>(n);
    for (long k = 0; k < n % 40; ++k)
        s.trackColors["track " + std::to_string(k)] = static_cast<int>(k);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings-saver PATH\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const std::optional<Settings> found = SettingsFile::read(path);
    long n = found ? static_cast<long>(found->tempo) : 0;
    for (;;) {
        ++n;
        if (!SettingsFile::write(path, numbered(n))) return 3;
        const std::string line = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
    }
}
