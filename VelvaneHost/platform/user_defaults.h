#pragma once
// The user defaults store: typed values under "velvane." keys, kept in one JSON file
// (configDirectory()/defaults.json). Every change is written at once and atomically
// (temporary file, fsync, rename, fsync of the folder), so a crash leaves either the old or
// the new file, never a torn one.
//
// Only a regular file of at most kMaxDefaultsFileBytes is read, and opening it never waits:
// anything else at the path (a link to a device or a named pipe, a folder, a larger file) is
// treated like a file that cannot be parsed. A file that cannot be read or parsed, or is not a
// JSON object, is moved aside to "defaults.json.corrupt-<UTC stamp>" (a link is moved, never
// what it leads to) and reported through the reporter; the store then starts empty. Nothing
// is silently overwritten: when the file cannot be moved aside either, the store stays empty
// and every set fails rather than replace it. Temporary files left by a save killed midway
// ("defaults.json.tmp-*") are never read, and loading removes them (reported).
//
// A defaults.json that is a symbolic link (settings kept among dotfiles) is written through
// its link: the file it leads to is replaced, the link stays.
//
// Thread-safe: one lock around the values; the reporter is called without the lock held.

#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velvane::platform {

// The largest settings file read; the application's own file is a few kilobytes.
inline constexpr std::size_t kMaxDefaultsFileBytes = 4 * 1024 * 1024;

class UserDefaults {
public:
    using Reporter = std::function<void(const std::string& line)>;

    // Loads the file at path (it need not exist). reporter receives one line for a corrupt
    // or unreadable file, one for removed temporary files, and one for a failed write (once
    // per run of failures, not once per set).
    // Lines reported while no reporter is installed are kept until setReporter().
    explicit UserDefaults(std::filesystem::path file, Reporter reporter = {});
    ~UserDefaults();

    // The process-wide store at configDirectory()/defaults.json, built on first use.
    static UserDefaults& standard();

    // Installs the reporter (for standard(), the app wires it to the day log) and hands it
    // the lines held since loading, such as the report of a corrupt file.
    void setReporter(Reporter reporter);

    // Each getter returns nothing when the key is missing or holds another type.
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    // A whole number within int64 (a stored 3.0 is not an integer).
    [[nodiscard]] std::optional<std::int64_t> integer(std::string_view key) const;
    // Any stored number, integers included.
    [[nodiscard]] std::optional<double> number(std::string_view key) const;
    [[nodiscard]] std::optional<bool> boolean(std::string_view key) const;
    [[nodiscard]] std::optional<std::vector<std::string>> stringList(std::string_view key) const;
    [[nodiscard]] std::optional<nlohmann::json> json(std::string_view key) const;

    // Each set writes the file before returning. It fails when the write failed (the value is
    // kept in memory and the failure reported once per run of failures), when an unreadable
    // file could not be moved aside (nothing is saved then), or, for a double that is not
    // finite (JSON cannot hold it), without changing anything. Strings are stored as given;
    // bytes that are not UTF-8 are written as U+FFFD.
    Status set(std::string_view key, std::string_view value);
    Status set(std::string_view key, const char* value) { return set(key, std::string_view(value)); }
    Status set(std::string_view key, std::int64_t value);
    Status set(std::string_view key, int value) { return set(key, static_cast<std::int64_t>(value)); }
    Status set(std::string_view key, double value);
    Status set(std::string_view key, bool value);
    Status set(std::string_view key, const std::vector<std::string>& value);
    Status setJson(std::string_view key, const nlohmann::json& value);
    Status remove(std::string_view key);

    [[nodiscard]] const std::filesystem::path& file() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velvane::platform
