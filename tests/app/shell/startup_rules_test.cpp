/*
 * Checks start-up decisions through tables of inputs and expected results: which process id to
 * wait for, how long to wait, whether to reduce motion and which scene graph to draw with. The
 * waiting, motion and scene graph tables pass in what would otherwise come from the system (a
 * process check, a sleep, file text, a renderer name), so they need no real delay, desktop or GPU.
 * Two tests do touch the system: one looks up its own process, the other writes settings files and
 * points XDG_CONFIG_HOME at them. That variable and VELVANE_REDUCE_MOTION belong to the whole
 * process, so the test puts both back for those that follow.
 */
#include "app/shell/startup_rules.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velvane::app {
namespace {

using std::chrono::milliseconds;

TEST(WaitForPidOption, Table) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<pid_t> pid;
    };
    // The value must be a whole positive number that fits pid_t and is joined to the option by
    // "=": 12x is refused rather than read as 12, and a separate "12" argument is not picked up.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--wait-for-pid=4242"}, 4242},
        {{"-platform", "offscreen", "--wait-for-pid=7"}, 7},
        {{"--wait-for-pid="}, std::nullopt},
        {{"--wait-for-pid=0"}, std::nullopt},
        {{"--wait-for-pid=-3"}, std::nullopt},
        {{"--wait-for-pid=12x"}, std::nullopt},
        {{"--wait-for-pid=99999999999999"}, std::nullopt},
        {{"--wait-for-pid", "12"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(waitForPidOption(c.arguments), c.pid) << ::testing::PrintToString(c.arguments);
}

TEST(WaitForProcessEnd, StopsWhenTheProcessEndsOrAtTheLimit) {
    struct Case {
        const char* name;
        int runningChecks;  // how many times the process is still there
        bool ended;
        milliseconds slept;
    };
    // The steps are 50 ms and the limit is 5000 ms: three running checks give 3 x 50 = 150. With
    // 100 running checks the sleeps already add up to 5000, and only one more check after the last
    // sleep can still report the end.
    const Case cases[] = {
        {"already gone", 0, true, milliseconds(0)},
        {"ends after three steps", 3, true, milliseconds(150)},
        {"ends on the last step", 100, true, milliseconds(5000)},
        {"never ends", 1000000, false, milliseconds(5000)},
    };
    for (const Case& c : cases) {
        int checks = 0;
        milliseconds slept{0};
        // Time is only added up, never spent. A wrong pid makes the check answer "gone" at once,
        // which fails the rows that expect sleeping.
        const bool ended = waitForProcessEnd(
            4242, [&](pid_t pid) { return pid == 4242 && checks++ < c.runningChecks; },
            [&](milliseconds step) { slept += step; });
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(slept, c.slept) << c.name;
    }
}

// The table above replaces the process check with a fake, so the real one is tried here on a pid
// that must exist.
TEST(WaitForProcessEnd, SeesThisProcess) { EXPECT_TRUE(processIsRunning(::getpid())); }

TEST(ReduceMotion, Table) {
    struct Case {
        std::optional<std::string> overrideValue;
        std::optional<std::string> gtk;
        bool reduce;
    };
    // A recognised override beats the file in both directions, while "maybe" falls through to it.
    // Blanks around "=" are accepted, and a file without the key leaves motion on.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"1", std::nullopt, true},
        {"true", "[Settings]\ngtk-enable-animations=true\n", true},
        {"0", "[Settings]\ngtk-enable-animations=false\n", false},
        {"maybe", "[Settings]\ngtk-enable-animations = false\n", true},
        {std::nullopt, "[Settings]\ngtk-enable-animations=0\n", true},
        {std::nullopt, "[Settings]\ngtk-enable-animations=1\n", false},
        {std::nullopt, "[Settings]\ngtk-theme-name=Adwaita\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reduceMotionSetting(c.overrideValue, c.gtk), c.reduce)
            << c.overrideValue.value_or("-") << " / " << c.gtk.value_or("-");
    }
}

// The desktop's settings file is read at every start: only a small regular file is read, and
// a pipe or a device there neither blocks the start nor fills memory.
TEST(ReduceMotion, TheDesktopsFileIsReadOnlyWhenItIsASmallRegularFile) {
    platform::testing::TempFolder temp;
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may not survive the setenv calls below.
    const std::optional<std::string> xdg = savedXdg ? std::optional<std::string>(savedXdg) : std::nullopt;
    const char* savedOverride = std::getenv("VELVANE_REDUCE_MOTION");
    const std::optional<std::string> motion = savedOverride ? std::optional<std::string>(savedOverride) : std::nullopt;
    ::unsetenv("VELVANE_REDUCE_MOTION");
    struct Case {
        const char* what;
        // An ASSERT that fails inside one of these functions leaves only that function; the loop
        // still goes on to its check.
        void (*make)(const std::filesystem::path& file);
        bool reduce;
    };
    const Case cases[] = {
        {"a regular file", [](const std::filesystem::path& f) { std::ofstream(f) << "[Settings]\ngtk-enable-animations=0\n"; },
         true},
        {"a named pipe", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"a link to /dev/zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
         false},
        {"a file over 64 KiB",
         [](const std::filesystem::path& f) {
             // The setting stands before the padding, so reading just the first 64 KiB would find
             // it and answer true. Expecting false shows that the file is refused whole.
             std::ofstream(f) << "[Settings]\ngtk-enable-animations=0\n" << std::string(64 * 1024, '#');
         },
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, as mkfifo and create_symlink fail on a name that already
        // exists.
        const auto config = temp.path() / std::to_string(index++);
        std::filesystem::create_directories(config / "gtk-3.0");
        c.make(config / "gtk-3.0" / "settings.ini");
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // False is also the answer when nothing is read; the regular file's true proves that this
        // path is the one looked at.
        EXPECT_EQ(systemReduceMotion(), c.reduce);
    }
    // A variable that was unset must be removed again, or later tests would look in the last
    // case's folder.
    if (xdg) {
        ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    if (motion) ::setenv("VELVANE_REDUCE_MOTION", motion->c_str(), 1);
}

TEST(ChooseSceneGraph, SoftwareOnlyWhereOpenGLHasNoGPU) {
    struct Case {
        const char* what;
        std::string_view configured;
        bool openGL;
        std::string_view renderer;
        SceneGraph graph;
        std::string_view logLine;
    };
    // Software names are found inside longer text, as with llvmpipe wrapped by zink. "LLVM" alone
    // must not count, since the first GPU's renderer contains it too. An empty renderer with a
    // working context keeps the default, unlike no context, and a configured backend wins over
    // both.
    const Case cases[] = {
        {"Mesa's llvmpipe", "", true, "llvmpipe (LLVM 15.0.6, 256 bits)", SceneGraph::software,
         "Drawing: software scene graph (OpenGL is llvmpipe (LLVM 15.0.6, 256 bits), a software rasteriser)"},
        {"llvmpipe under zink", "", true, "zink (Vulkan 1.3 (llvmpipe (LLVM 15.0.6, 256 bits)))", SceneGraph::software,
         ""},
        {"softpipe", "", true, "softpipe", SceneGraph::software, ""},
        {"the old swrast", "", true, "Mesa X11 Software Rasterizer", SceneGraph::software, ""},
        {"SwiftShader", "", true, "Google SwiftShader", SceneGraph::software, ""},
        {"no GPU under WSL", "", true, "D3D12 (Microsoft Basic Render Driver)", SceneGraph::software, ""},
        {"no OpenGL at all", "", false, "", SceneGraph::software,
         "Drawing: software scene graph (no OpenGL context could be made)"},
        {"a GPU", "", true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         SceneGraph::platformDefault,
         "Drawing: OpenGL on AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"},
        {"another GPU", "", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", SceneGraph::platformDefault, ""},
        {"a renderer that could not be read", "", true, "", SceneGraph::platformDefault,
         "Drawing: OpenGL (its renderer could not be read)"},
        {"the person chose", "QT_QUICK_BACKEND=software", false, "", SceneGraph::platformDefault,
         "Drawing: as QT_QUICK_BACKEND=software says"},
        {"the person chose OpenGL on llvmpipe", "QSG_RHI_BACKEND=opengl", true, "llvmpipe", SceneGraph::platformDefault,
         "Drawing: as QSG_RHI_BACKEND=opengl says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SceneGraphChoice choice = chooseSceneGraph(c.configured, c.openGL, c.renderer);
        EXPECT_EQ(choice.graph, c.graph);
        // An empty logLine in a row means the text is not compared, not that the log line should
        // be empty.
        if (!c.logLine.empty()) {
            EXPECT_EQ(choice.logLine, c.logLine);
        }
    }
}

}  // namespace
}  // namespace velvane::app
