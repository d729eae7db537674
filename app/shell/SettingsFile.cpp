#include "app/shell/SettingsFile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::SettingsFile {

namespace {

// Closes the descriptor on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    /// Closes now and reports whether the close succeeded (it can report a failed write-back).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; without it a power cut can bring back the old file.
// A failure here is not a failed save: the new file is already in place.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// A save killed before its rename leaves its temporary file behind; the next save clears those.
// Only old ones: a temporary younger than this may be another save still being written.
constexpr auto leftoverAge = std::chrono::minutes(1);

void removeLeftovers(const std::filesystem::path& folder, const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto cutoff = fs::file_time_type::clock::now() - leftoverAge;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) || !it->is_regular_file(ignored) ||
            it->is_symlink(ignored))
            continue;
        const auto written = fs::last_write_time(it->path(), ignored);
        if (!ignored && written < cutoff) fs::remove(it->path(), ignored);
    }
}

} // namespace

std::optional<Settings> read(const std::filesystem::path& path) {
    // Non-blocking so that a FIFO at this path cannot hang the start-up; it is then refused
    // as not a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes) return std::nullopt;

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxBytes) return std::nullopt; // grew while we read it
    }
    return Settings::fromJSON(text);
}

bool write(const std::filesystem::path& path, const Settings& settings) {
    const std::optional<std::string> text = settings.toJSON();
    if (!text || path.filename().empty()) return false;

    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const std::string prefix = "." + path.filename().string() + ".";
    std::string temporary = (folder / (prefix + "XXXXXX")).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) return false;

    const bool written = writeAll(file.get(), *text) && ::fsync(file.get()) == 0;
    const bool closed = file.close();
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    removeLeftovers(folder, prefix);
    return true;
}

} // namespace korvel::SettingsFile
