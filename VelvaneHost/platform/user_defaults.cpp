#include "platform/user_defaults.h"

#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velvane::platform {

namespace {

using Json = nlohmann::json;

std::string errnoText(int error) { return std::generic_category().message(error); }

// Where a write of path lands: path itself, or, while path is a symbolic link (a settings file
// kept among dotfiles), the file its links lead to (which need not exist yet), so that a save
// keeps the link. A loop of links leaves path as it is.
std::filesystem::path writeTarget(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) return target;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return path;
}

// Removes the temporary files a save killed midway left beside file ("<name>.tmp-*"; never a
// folder). Returns how many went.
int removeLeftoverTemporaries(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return 0;
    int removed = 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code kind;
        if (entry.is_directory(kind) && !entry.is_symlink(kind)) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Renames without replacing an existing file. Returns 0 or an errno value.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system lacks RENAME_NOREPLACE: check, then rename (single process writes here).
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the file aside to "<name>.corrupt-<stamp>[-n]". Returns the new path, or nullopt
// with error set.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, int& error) {
    const std::string base = path.string() + ".corrupt-" + utcStamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::filesystem::path target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        error = renameNoReplace(path, target);
        if (error == 0) return target;
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

int writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, data, left);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

// Writes text to path atomically: a temporary file in the same folder, fsync, rename over
// path, fsync of the folder. Creates the folder when missing. The error says what could not
// be done, with the errno.
Status writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create folder " + folder.string() + ": " + ec.message(), ec.value());

    std::string temp = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return fail("cannot create temporary file in " + folder.string() + ": " + errnoText(error), error);
    }

    int error = writeAll(fd, text);
    // The temporary file is made owner-only by us; the file it replaces keeps the owner, group
    // and mode it had (a settings file kept among the user's dotfiles may be readable by others
    // on purpose; root saving a user's file must leave it the user's). The owner first: a change
    // of owner clears the set-id bits. Only root may give a file away: anyone else keeps the
    // file as theirs, as before, when the change is refused.
    struct stat existing {};
    if (error == 0 && ::stat(path.c_str(), &existing) == 0) {
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
            error = errno;
        }
        if (error == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return fail("cannot write " + path.string() + ": " + errnoText(error), error);
    }
    // The rename is durable only once the folder's entry is on disk.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

}  // namespace

struct UserDefaults::Impl {
    std::filesystem::path file;

    mutable Mutex mutex;
    Json values VELVANE_GUARDED_BY(mutex) = Json::object();
    bool writesBlocked VELVANE_GUARDED_BY(mutex) = false;  // an unreadable file is still in place
    bool writeFailing VELVANE_GUARDED_BY(mutex) = false;   // the last write failed (reported)
    Reporter reporter VELVANE_GUARDED_BY(mutex);           // called without the lock
    std::vector<std::string> held VELVANE_GUARDED_BY(mutex);  // lines waiting for a reporter

    // Called without the lock held.
    void report(std::string line) {
        Reporter target;
        {
            MutexLock lock(mutex);
            if (!reporter) {
                if (held.size() < 32) held.push_back(std::move(line));
                return;
            }
            target = reporter;
        }
        target(line);
    }

    // Loads the file; returns the lines to report. Runs before the store is shared.
    std::vector<std::string> load() {
        MutexLock lock(mutex);  // uncontended: the store is not shared yet
        std::vector<std::string> lines;
        // A save killed midway leaves its temporary file beside the file it writes (through a
        // link, beside the link's target): nothing ever reads them.
        int leftovers = removeLeftoverTemporaries(file);
        if (const auto target = writeTarget(file); target != file) leftovers += removeLeftoverTemporaries(target);
        if (leftovers > 0) {
            lines.push_back("Velvane defaults: removed " + std::to_string(leftovers) +
                            " temporary file(s) left by an interrupted save beside " + file.string());
        }

        const RegularFileRead read = readRegularFile(file, kMaxDefaultsFileBytes);
        std::string problem = read.problem;
        if (read.text) {
            Json parsed = Json::parse(*read.text, nullptr, /*allow_exceptions=*/false);
            if (parsed.is_object()) {
                values = std::move(parsed);
                return lines;
            }
            problem = parsed.is_discarded() ? "not valid JSON" : "not a JSON object";
        } else if (problem.empty()) {
            return lines;  // no file yet
        }
        int moveError = 0;
        if (const auto aside = moveAside(file, moveError)) {
            lines.push_back("Velvane defaults file " + file.string() + " is " + problem + "; moved to " +
                            aside->string() + " and starting with empty defaults");
            return lines;
        }
        writesBlocked = true;
        lines.push_back("Velvane defaults file " + file.string() + " is " + problem + " and cannot be moved aside (" +
                        errnoText(moveError) + "); starting with empty defaults and not saving changes");
        return lines;
    }

    // Applies change under the lock and writes the file.
    template <class Change>
    Status update(Change&& change) {
        Status saved;
        bool reportIt = false;
        {
            MutexLock lock(mutex);
            change(values);
            if (writesBlocked) {
                return fail("Defaults are not saved: the unreadable defaults file " + file.string() +
                            " could not be moved aside");
            }
            // Non-UTF-8 bytes (names from outside input) become U+FFFD instead of throwing.
            const std::string text = values.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
            saved = writeAtomically(writeTarget(file), text);
            if (saved) {
                writeFailing = false;
                return saved;
            }
            reportIt = !writeFailing;
            writeFailing = true;
        }
        if (reportIt) report("Velvane defaults not saved: " + saved.error().message);
        return fail("Defaults not saved: " + saved.error().message, saved.error().code);
    }

    template <class T>
    std::optional<T> read(std::string_view key, bool (Json::*isType)() const noexcept) const {
        MutexLock lock(mutex);
        const auto found = values.find(key);
        if (found == values.end() || !((*found).*isType)()) return std::nullopt;
        return found->template get<T>();
    }
};

UserDefaults::UserDefaults(std::filesystem::path file, Reporter reporter)
    : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(file);
    {
        MutexLock lock(impl_->mutex);
        impl_->reporter = std::move(reporter);
    }
    for (std::string& line : impl_->load()) impl_->report(std::move(line));
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    static UserDefaults store(configDirectory() / "defaults.json");
    return store;
}

void UserDefaults::setReporter(Reporter reporter) {
    std::vector<std::string> held;
    {
        MutexLock lock(impl_->mutex);
        impl_->reporter = reporter;
        held.swap(impl_->held);
    }
    if (!reporter) return;
    for (const auto& line : held) reporter(line);
}

const std::filesystem::path& UserDefaults::file() const noexcept { return impl_->file; }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    return impl_->read<std::string>(key, &Json::is_string);
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    MutexLock lock(impl_->mutex);
    const auto found = impl_->values.find(key);
    if (found == impl_->values.end()) return std::nullopt;
    if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    return impl_->read<double>(key, &Json::is_number);
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    return impl_->read<bool>(key, &Json::is_boolean);
}

std::optional<std::vector<std::string>> UserDefaults::stringList(std::string_view key) const {
    MutexLock lock(impl_->mutex);
    const auto found = impl_->values.find(key);
    if (found == impl_->values.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(found->size());
    for (const auto& item : *found) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::optional<nlohmann::json> UserDefaults::json(std::string_view key) const {
    MutexLock lock(impl_->mutex);
    const auto found = impl_->values.find(key);
    if (found == impl_->values.end()) return std::nullopt;
    return *found;
}

Status UserDefaults::set(std::string_view key, std::string_view value) {
    return impl_->update([&](nlohmann::json& values) { values[std::string(key)] = std::string(value); });
}

Status UserDefaults::set(std::string_view key, std::int64_t value) {
    return impl_->update([&](nlohmann::json& values) { values[std::string(key)] = value; });
}

Status UserDefaults::set(std::string_view key, double value) {
    if (!std::isfinite(value)) return fail("Defaults store finite numbers only: " + std::string(key) + " not set");
    return impl_->update([&](nlohmann::json& values) { values[std::string(key)] = value; });
}

Status UserDefaults::set(std::string_view key, bool value) {
    return impl_->update([&](nlohmann::json& values) { values[std::string(key)] = value; });
}

Status UserDefaults::set(std::string_view key, const std::vector<std::string>& value) {
    return impl_->update([&](nlohmann::json& values) { values[std::string(key)] = value; });
}

Status UserDefaults::setJson(std::string_view key, const nlohmann::json& value) {
    return impl_->update([&](nlohmann::json& values) { values[std::string(key)] = value; });
}

Status UserDefaults::remove(std::string_view key) {
    return impl_->update([&](nlohmann::json& values) { values.erase(std::string(key)); });
}

}  // namespace velvane::platform
