/*
 * Chooses the folders for configuration, logs and runtime files, and makes a folder private on
 * request. The lookups read the environment on each call and fall back step by step to a default
 * under the home folder. They create nothing; ensurePrivateDirectory is the separate step that
 * makes a folder and checks its type, owner and mode.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace velvane::platform {

namespace {

// A variable that is set and not empty.
const char* envValue(const char* name) {
    // The text belongs to the environment, so the callers here copy it into a path at once.
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::filesystem::path homeDirectory() {
    if (const char* home = envValue("HOME")) return home;
    // No HOME (a bare service environment): ask the password database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, and the fixed size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 does not prove that an entry exists: for an unknown user the call succeeds and
    // leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        // pw_dir points into buffer, so it has to become a path before the function returns.
        return found->pw_dir;
    }
    return std::filesystem::path("/");
}

// An XDG base folder: the variable when it names an absolute path (relative values are
// invalid and ignored), else the default under the home folder.
std::filesystem::path xdgBase(const char* variable, const char* homeRelativeDefault) {
    if (const char* value = envValue(variable)) {
        std::filesystem::path path(value);
        if (path.is_absolute()) return path;
    }
    return homeDirectory() / homeRelativeDefault;
}

}  // namespace

std::filesystem::path configDirectory() {
    // The override is used as it stands, with no "velvane" folder added.
    if (const char* dir = envValue("VELVANE_CONFIG_DIR")) return dir;
    // With neither variable set and HOME at /home/guest, this gives /home/guest/.config/velvane.
    return xdgBase("XDG_CONFIG_HOME", ".config") / "velvane";
}

std::filesystem::path logDirectory() {
    if (const char* dir = envValue("VELVANE_LOG_DIR")) return dir;
    return xdgBase("XDG_STATE_HOME", ".local/state") / "velvane" / "logs";
}

std::filesystem::path runtimeDirectory() {
    if (const char* value = envValue("XDG_RUNTIME_DIR")) {
        const std::filesystem::path runtime(value);
        struct stat info {};
        // The folder must belong to the effective user and grant nothing to group or others. Mode
        // 0700 passes; 0750 leaves 050 after the mask, and the state folder is used instead.
        if (runtime.is_absolute() && ::stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) {
            return runtime;
        }
    }
    return xdgBase("XDG_STATE_HOME", ".local/state") / "velvane" / "run";
}

Status ensurePrivateDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    // An error here is not returned directly: if the parent is still absent, mkdir fails below and
    // reports it. Only the last folder is given mode 0700 here.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    // A folder that already exists is no failure, but it still has to pass the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // errno is saved first because building the message may change it.
        const int error = errno;
        return fail("cannot make " + folder.string() + ": " + std::generic_category().message(error), error);
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path fails the folder test whatever
    // it points to.
    if (::lstat(folder.c_str(), &info) != 0) {
        const int error = errno;
        return fail("cannot read " + folder.string() + ": " + std::generic_category().message(error), error);
    }
    if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder", ENOTDIR);
    if (info.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user", EPERM);
    // The mode changes only when group or others hold some access: 0755 leaves 055 after the mask
    // and becomes 0700, while 0700 is left alone.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        const int error = errno;
        return fail("cannot make " + folder.string() + " private: " + std::generic_category().message(error), error);
    }
    return {};
}

}  // namespace velvane::platform
