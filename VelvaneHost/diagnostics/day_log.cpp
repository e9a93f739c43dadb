#include "diagnostics/day_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "diagnostics/zero_padded.h"
#include "platform/mutex.h"
#include "platform/paths.h"

namespace velvane::diagnostics {

namespace {

// Serialises rotation and append across every thread of the process: without it two
// writers could both see an oversized file, and the second would delete the first one's
// freshly rotated file and then fail its own move.
constinit platform::Mutex dayLogMutex;  // usable from any static constructor

std::time_t wholeSeconds(platform::WallTime at) {
    return std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
}

// Writes all of bytes to fd; a short write (disk full, signal) continues where it stopped.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int openForAppend(const std::filesystem::path& fileURL) {
    int fd;
    do {
        fd = ::open(fileURL.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void rotateLocked(const std::filesystem::path& fileURL, std::uintmax_t rotateAboveBytes)
    VELVANE_REQUIRES(dayLogMutex) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(fileURL, ec);
    if (ec || size <= rotateAboveBytes) {
        return;
    }
    const std::filesystem::path rotated = dayLogRotatedURL(fileURL);
    std::filesystem::remove(rotated, ec);  // a failed delete does not prevent the move
    std::filesystem::rename(fileURL, rotated, ec);
}

}  // namespace

std::filesystem::path dayLogFolderURL() noexcept {
    try {
        std::filesystem::path folder = platform::logDirectory();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return folder;
    } catch (...) {
        return {};
    }
}

std::string dayStamp() noexcept {
    return dayStamp(std::chrono::system_clock::now());
}

std::string dayStamp(platform::WallTime at) noexcept {
    try {
        const std::time_t seconds = wholeSeconds(at);
        std::tm local{};
        ::tzset();  // pick up a changed TZ or zone file; localtime_r alone may not
        if (::localtime_r(&seconds, &local) == nullptr) {
            return {};
        }
        std::string out;
        appendZeroPadded(out, local.tm_year + 1900L, 4);
        appendZeroPadded(out, local.tm_mon + 1L, 2);
        appendZeroPadded(out, local.tm_mday, 2);
        return out;
    } catch (...) {
        return {};
    }
}

std::filesystem::path dayLogFileURL() noexcept {
    return dayLogFileURL(std::chrono::system_clock::now());
}

std::filesystem::path dayLogFileURL(platform::WallTime at) noexcept {
    try {
        return dayLogFolderURL() / ("velvane-" + dayStamp(at) + ".log");
    } catch (...) {
        return {};
    }
}

std::string dayLogTimestamp(platform::WallTime at) {
    const std::time_t seconds = wholeSeconds(at);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return {};
    }
    std::string out;
    out.reserve(20);
    appendZeroPadded(out, utc.tm_year + 1900L, 4);
    out.push_back('-');
    appendZeroPadded(out, utc.tm_mon + 1L, 2);
    out.push_back('-');
    appendZeroPadded(out, utc.tm_mday, 2);
    out.push_back('T');
    appendZeroPadded(out, utc.tm_hour, 2);
    out.push_back(':');
    appendZeroPadded(out, utc.tm_min, 2);
    out.push_back(':');
    appendZeroPadded(out, utc.tm_sec, 2);
    out.push_back('Z');
    return out;
}

std::filesystem::path dayLogRotatedURL(const std::filesystem::path& fileURL) {
    std::filesystem::path rotated = fileURL;
    rotated.replace_extension("prev.log");
    return rotated;
}

void appendDayLogLine(std::string_view text, const std::filesystem::path& fileURL) noexcept {
    detail::appendDayLogLine(text, fileURL, std::chrono::system_clock::now(),
                             kDayLogRotateAboveBytes);
}

void appendDayLogLine(std::string_view text, const std::filesystem::path& fileURL,
                      platform::WallTime at) noexcept {
    detail::appendDayLogLine(text, fileURL, at, kDayLogRotateAboveBytes);
}

void rotateDayLogIfNeeded(const std::filesystem::path& fileURL) noexcept {
    try {
        platform::MutexLock lock(dayLogMutex);
        rotateLocked(fileURL, kDayLogRotateAboveBytes);
    } catch (...) {
    }
}

namespace detail {

void appendDayLogLine(std::string_view text, const std::filesystem::path& fileURL,
                      platform::WallTime at, std::uintmax_t rotateAboveBytes) noexcept {
    try {
        std::string line = dayLogTimestamp(at);
        line.reserve(line.size() + text.size() + 2);
        line.push_back(' ');
        line.append(text);
        line.push_back('\n');

        platform::MutexLock lock(dayLogMutex);
        rotateLocked(fileURL, rotateAboveBytes);
        int fd = openForAppend(fileURL);
        if (fd < 0 && errno == ENOENT && fileURL.has_parent_path()) {
            std::error_code ec;
            std::filesystem::create_directories(fileURL.parent_path(), ec);
            fd = openForAppend(fileURL);
        }
        if (fd < 0) {
            return;  // folder unwritable or missing: the line is dropped
        }
        // One append-mode write per line keeps lines whole even against writers outside
        // this process; a short write simply finishes the same line.
        (void)writeAll(fd, line);
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace velvane::diagnostics
