#include "app/tray/DesktopOpener.h"

#include "app/log/Log.h"

#include <fmt/format.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>

namespace korvel {

namespace {

constexpr std::string_view opener = "xdg-open";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (g_ascii_tolower(text[i]) != prefix[i]) return false;
    return true;
}

// For the log: a refused address may hold anything, a line break included.
std::string printable(std::string_view text) {
    std::string result;
    for (const char c : text)
        result += c < ' ' || c > '~' ? '?' : c;
    return result;
}

// Runs in the child between fork and exec: only async-signal-safe calls. The opener, and the
// browser it may become, must not inherit the main thread's handling of signals, nor korvel's
// refusal of huge pages (which would otherwise outlive the exec).
void resetInherited(gpointer) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

} // namespace

DesktopOpener::DesktopOpener() : DesktopOpener(&DesktopOpener::spawnDetached) {}

DesktopOpener::DesktopOpener(Spawn spawn) : spawn_(std::move(spawn)) {}

bool DesktopOpener::isWebAddress(std::string_view url) {
    std::string_view rest;
    if (startsWithIgnoringCase(url, "https://"))
        rest = url.substr(8);
    else if (startsWithIgnoringCase(url, "http://"))
        rest = url.substr(7);
    else
        return false;
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
    for (const char c : url)
        if (c <= ' ' || c > '~') return false;
    return true;
}

bool DesktopOpener::openURL(const std::string& url) const {
    if (!isWebAddress(url)) {
        Log::warn(fmt::format("not opening \"{}\": not a web address", printable(url)));
        return false;
    }
    return spawn_({std::string(opener), url});
}

bool DesktopOpener::openFile(const std::filesystem::path& path) const {
    // Absolute, so the opener can never take it for an option or an address.
    if (!path.is_absolute()) return false;
    return spawn_({std::string(opener), path.string()});
}

bool DesktopOpener::spawnDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through a short-lived
    // intermediate process, so it is never left a zombie and nothing waits for it here.
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
    if (g_spawn_async(nullptr, argv.data(), nullptr, flags, &resetInherited, nullptr, nullptr, &error))
        return true;
    Log::warn(fmt::format("could not run {}: {}", arguments.front(), error->message));
    g_error_free(error);
    return false;
}

} // namespace korvel
