#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace velvane::platform {
namespace {

// Saves the variables a case touches and puts them back afterwards.
class PathsTest : public ::testing::Test {
protected:
    static constexpr const char* kVariables[] = {"VELVANE_CONFIG_DIR", "VELVANE_LOG_DIR",
                                                 "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"};
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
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
    const auto config = configDirectory();
    EXPECT_TRUE(config.is_absolute()) << config;
    EXPECT_EQ(config.filename(), "velvane");
}

TEST_F(PathsTest, NeitherFunctionCreatesTheFolder) {
    set("VELVANE_CONFIG_DIR", "/nonexistent-velvane-test/config");
    set("VELVANE_LOG_DIR", "/nonexistent-velvane-test/logs");
    EXPECT_EQ(configDirectory(), "/nonexistent-velvane-test/config");
    EXPECT_EQ(logDirectory(), "/nonexistent-velvane-test/logs");
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-velvane-test"));
}

}  // namespace
}  // namespace velvane::platform
