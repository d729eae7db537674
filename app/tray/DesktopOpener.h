#pragma once
// Opening a web page or a document the way the desktop does: with its URL opener, xdg-open,
// run with an argument vector (never through a shell) and not waited for.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class DesktopOpener {
public:
    /// Starts a program found on the search path with `arguments` (the first names it), without
    /// a shell and without waiting for it; false when it could not be started.
    using Spawn = std::function<bool(const std::vector<std::string>& arguments)>;

    /// The real xdg-open.
    DesktopOpener();
    explicit DesktopOpener(Spawn spawn);

    /// Opens `url` in the default browser. Only a web address is ever opened (see isWebAddress);
    /// anything else is logged and refused. False when refused or the opener could not start.
    bool openURL(const std::string& url) const;
    /// Opens the document at `path`, an absolute path, with its default application.
    bool openFile(const std::filesystem::path& path) const;

    /// "http://" or "https://" (in any case) followed by a host, in printable ASCII without
    /// spaces, as a URL is written once it is percent-encoded.
    static bool isWebAddress(std::string_view url);

    /// The real Spawn: the child has standard input from /dev/null, none of korvel's other open
    /// files, no signals blocked and SIGPIPE at its default; it is reaped without waiting.
    static bool spawnDetached(const std::vector<std::string>& arguments);

private:
    Spawn spawn_;
};

} // namespace korvel
