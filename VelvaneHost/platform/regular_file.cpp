/*
 * Opens a path without waiting, asks the open descriptor what it is and how large, then reads it
 * to the end into a string. The outcome comes back as text, as a problem, or with both empty when
 * nothing is there. The descriptor is closed on each way out once it has been opened.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace velvane::platform {
namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // No file (or a parent that is not a folder, which the first write reports).
        if (error == ENOENT || error == ENOTDIR) return {};
        return {std::nullopt, "unreadable (" + errnoText(error) + ")"};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return {std::nullopt, "unreadable (" + errnoText(error) + ")"};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return {std::nullopt, std::string("unreadable (") + kindOf(info.st_mode) + ", not a regular file)"};
    }
    constexpr std::size_t kMiB = 1024 * 1024;
    // A limit of 2097152 reads "larger than 2 MiB", one of 1000 reads "larger than 1000 bytes".
    const std::string tooLarge = limit % kMiB == 0 && limit > 0
                                     ? "larger than " + std::to_string(limit / kMiB) + " MiB"
                                     : "larger than " + std::to_string(limit) + " bytes";
    // A file of exactly limit bytes is accepted.
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return {std::nullopt, tooLarge};
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    // Reads until end of file rather than for st_size bytes, since the size can change meanwhile;
    // text passes the limit by at most one buffer before it is refused.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return {std::nullopt, "unreadable (" + errnoText(error) + ")"};
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // The file grew while it was read.
        if (text.size() > limit) {
            ::close(fd);
            return {std::nullopt, tooLarge};
        }
    }
    ::close(fd);
    return {std::move(text), {}};
}

}  // namespace velvane::platform
