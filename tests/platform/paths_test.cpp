/*
 * The cases steer the folder lookups through environment variables, and check the private-folder
 * rules on real files inside a TempFolder. The environment belongs to the whole process, so the
 * fixture saves the variables before each case and restores them afterwards, which leaves a case
 * free to set or clear them. The lookups have to read the environment at every call, since the
 * tables change it between calls and expect a new answer each time.
 */
#include "platform/paths.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace velvane::platform {
namespace {

// Saves the variables a case touches and puts them back afterwards.
class PathsTest : public ::testing::Test {
protected:
    // A case that changes a variable missing from this list would leak its value into the tests
    // that run after it.
    static constexpr const char* kVariables[] = {"VELVANE_CONFIG_DIR", "VELVANE_LOG_DIR", "XDG_CONFIG_HOME",
                                                 "XDG_STATE_HOME",     "HOME",            "XDG_RUNTIME_DIR"};
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer getenv
            // returned. nullopt records a variable that was unset, which is not the same as one
            // set to an empty string.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // Null removes the variable and "" sets it to empty, so a table row can ask for either.
    static void set(const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(PathsTest, FollowOverridesThenXdgThenHome) {
    struct Case {
        const char* velvaneConfig;
        const char* velvaneLog;
        const char* xdgConfig;
        const char* xdgState;
        const char* config;
        const char* logs;
    };
    // Overrides are taken as they stand, while the other bases get velvane appended, and logs one
    // folder more: /x/state becomes /x/state/velvane/logs. The third row shows that an empty
    // variable counts as unset.
    const Case cases[] = {
        {"/o/config", "/o/logs", "/x/config", "/x/state", "/o/config", "/o/logs"},
        {nullptr, nullptr, "/x/config", "/x/state", "/x/config/velvane", "/x/state/velvane/logs"},
        {"", "", "", "", "/home/dj/.config/velvane", "/home/dj/.local/state/velvane/logs"},
        {nullptr, nullptr, nullptr, nullptr, "/home/dj/.config/velvane", "/home/dj/.local/state/velvane/logs"},
        // Relative XDG values are invalid and ignored.
        {nullptr, nullptr, "rel/config", "rel/state", "/home/dj/.config/velvane",
         "/home/dj/.local/state/velvane/logs"},
    };
    ::setenv("HOME", "/home/dj", 1);
    for (const auto& c : cases) {
        set("VELVANE_CONFIG_DIR", c.velvaneConfig);
        set("VELVANE_LOG_DIR", c.velvaneLog);
        set("XDG_CONFIG_HOME", c.xdgConfig);
        set("XDG_STATE_HOME", c.xdgState);
        EXPECT_EQ(configDirectory(), std::filesystem::path(c.config));
        EXPECT_EQ(logDirectory(), std::filesystem::path(c.logs));
    }
}

TEST_F(PathsTest, WithoutHomeUsesThePasswordDatabase) {
    set("VELVANE_CONFIG_DIR", nullptr);
    set("XDG_CONFIG_HOME", nullptr);
    set("HOME", nullptr);
    // The account's home differs between machines, so only the shape of the result is checked:
    // absolute, and ending in the application's folder.
    const auto config = configDirectory();
    EXPECT_TRUE(config.is_absolute()) << config;
    EXPECT_EQ(config.filename(), "velvane");
}

TEST_F(PathsTest, NeitherFunctionCreatesTheFolder) {
    set("VELVANE_CONFIG_DIR", "/nonexistent-velvane-test/config");
    set("VELVANE_LOG_DIR", "/nonexistent-velvane-test/logs");
    EXPECT_EQ(configDirectory(), "/nonexistent-velvane-test/config");
    EXPECT_EQ(logDirectory(), "/nonexistent-velvane-test/logs");
    // Looks at the common parent, so creating either folder would be noticed.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-velvane-test"));
}

// lstat reports on a link itself rather than on its target. The mask drops the file type but keeps
// the sticky and set-id bits along with the permissions; 0 means the path could not be examined.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The runtime folder (the single-instance lock and socket) is $XDG_RUNTIME_DIR only when no one
// else may use it, and never the shared temporary folder: otherwise a folder under the user's
// state folder.
TEST_F(PathsTest, TheRuntimeFolderIsOnlyEverOneThisUserAloneMayUse) {
    testing::TempFolder temp;
    const auto state = temp.path() / "state";
    const auto own = temp.path() / "own";
    const auto shared = temp.path() / "shared";
    const auto groupWritable = temp.path() / "group";
    const auto missing = temp.path() / "missing";
    for (const auto& [folder, mode] : {std::pair{own, 0700}, {shared, 01777}, {groupWritable, 0770}}) {
        std::filesystem::create_directories(folder);
        // The mode is set explicitly because the umask can strip bits from a newly created folder,
        // and the rejected cases depend on those bits being present.
        ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
    }
    set("XDG_STATE_HOME", state.c_str());
    const auto fallback = state / "velvane" / "run";
    struct Case {
        const char* runtime;
        std::filesystem::path expected;
    };
    // The shared and group-writable folders belong to this user too, so it is their mode alone
    // that rules them out. The missing one shows that the variable is not followed to a folder
    // that does not exist.
    const Case cases[] = {
        {own.c_str(), own},
        {nullptr, fallback},
        {"", fallback},
        {shared.c_str(), fallback},
        {groupWritable.c_str(), fallback},
        {"relative/run", fallback},
        {missing.c_str(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
        set("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(runtimeDirectory(), c.expected);
    }
    set("XDG_STATE_HOME", nullptr);
    set("XDG_RUNTIME_DIR", nullptr);
    ::setenv("HOME", "/home/dj", 1);
    // With the state variable cleared as well, the fallback is built from HOME, in the same way as
    // the log folder.
    EXPECT_EQ(runtimeDirectory(), "/home/dj/.local/state/velvane/run");
}

TEST_F(PathsTest, APrivateFolderIsMadeOrNarrowedAndNothingElseServes) {
    testing::TempFolder temp;
    // Made with its parents, 0700.
    const auto made = temp.path() / "a" / "b" / "run";
    ASSERT_TRUE(ensurePrivateDirectory(made));
    EXPECT_EQ(modeOf(made), 0700u);
    // A folder of ours with wider rights is narrowed.
    const auto wide = temp.path() / "wide";
    std::filesystem::create_directories(wide);
    ASSERT_EQ(::chmod(wide.c_str(), 0777), 0);
    ASSERT_TRUE(ensurePrivateDirectory(wide));
    EXPECT_EQ(modeOf(wide), 0700u);
    // A link (even to a private folder of ours), or a file, does not serve.
    const auto link = temp.path() / "link";
    std::filesystem::create_directory_symlink(made, link);
    EXPECT_FALSE(ensurePrivateDirectory(link));
    const auto file = temp.path() / "file";
    { std::ofstream(file) << "x"; }
    EXPECT_FALSE(ensurePrivateDirectory(file));
    // Another user's folder does not serve, and is left as it is.
    if (::geteuid() == 0) {
        // Giving a folder to another user takes root, so other runs skip this part.
        const auto theirs = temp.path() / "theirs";
        std::filesystem::create_directories(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
        const Status status = ensurePrivateDirectory(theirs);
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().message.find("belongs to another user"), std::string::npos);
        // Root could have changed this mode, so finding 0777 intact shows that the folder was
        // refused without being narrowed first.
        EXPECT_EQ(modeOf(theirs), 0777u);
    }
}

}  // namespace
}  // namespace velvane::platform
