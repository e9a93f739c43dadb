#pragma once
// Reading a small file that someone else may have put in place (the settings file, the
// desktop's settings) without trusting what it is: the open never waits (a named pipe with no
// writer, a device), only a regular file is read, and never more than its bound. A link to
// /dev/zero or a pipe is a problem to report, not a read without end.
//
// Any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velvane::platform {

struct RegularFileRead {
    std::optional<std::string> text;  // the whole file, when it could serve
    // Why it cannot serve: "unreadable (<reason>)" (the reason names what is there when it
    // is not a regular file: "a folder", "a named pipe", "a character device", ...) or "larger
    // than <n> MiB". Empty with text, and when there is no file at all (both empty).
    std::string problem;
};

[[nodiscard]] RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace velvane::platform
