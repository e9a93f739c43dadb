// The DJ engine on its real environment (thread queues, the Avahi backend, the sound-server
// and network probes), with no DNS-SD daemon reachable: it starts browsing, reports the
// network, writes its day-log line, stops and is destroyed cleanly. And the real safe source:
// it starts only on a file that decodes.

#include "dj/role/dj_system_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "audio/helpers/audio_fixtures.h"
#include "audio/sources/audio_file_decoder.h"
#include "diagnostics/day_log.h"
#include "dj/role/dj_engine.h"
#include "platform/thread_queue.h"

namespace velvane::dj {
namespace {

using namespace std::chrono_literals;

TEST(DJSystemEnvironment, StartsAndStopsWithoutADaemon) {
    // Before any thread starts: setenv is not thread-safe. No bus: nothing leaves this machine.
    const char* tmp = std::getenv("VELVANE_TEST_TMP");
    const std::string bus = std::string("unix:path=") + (tmp ? tmp : "/nonexistent") + "/no-such-bus";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);

    platform::ThreadQueue main("com.corvant.velvane.main", platform::QueuePriority::userInteractive);
    std::unique_ptr<DJSystemEnvironment> system;
    std::unique_ptr<DJEngine> engine;
    std::vector<std::string> clipboard;
    main.sync([&] {
        system = std::make_unique<DJSystemEnvironment>(main, [&](const std::string& text) { clipboard.push_back(text); });
        engine = std::make_unique<DJEngine>(system->makeEnvironment());
        engine->start();
        EXPECT_EQ(engine->state().status, "Find a party on this Wi-Fi");
        EXPECT_TRUE(engine->statusTimerRunning());
        EXPECT_FALSE(engine->state().displayName.empty());
    });
    // The connection log line is appended on the main queue after start.
    main.sync([] {});
    main.sync([&] {
        ASSERT_FALSE(engine->state().connectionLog.lines.empty());
        EXPECT_EQ(engine->state().connectionLog.lines.front().detail, "looking for a party");
        engine->copyDiagnostics();
        engine->stop();
        EXPECT_FALSE(engine->statusTimerRunning());
    });
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0].rfind("Velvane DJ\n", 0), 0u);
    std::ifstream log(diagnostics::dayLogFileURL());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("conn dj browse looking for a party"), std::string::npos);
    main.sync([&] {
        engine.reset();
        system.reset();
    });
}

// Fault: a safe-source file that exists but does not decode started "successfully" and then
// played nothing, with nothing reported.
TEST(DJSystemEnvironment, TheSafeSourceStartsOnlyOnAFileThatPlays) {
    const char* tmp = std::getenv("VELVANE_TEST_TMP");
    const std::string bus = std::string("unix:path=") + (tmp ? tmp : "/nonexistent") + "/no-such-bus";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    const std::filesystem::path folder =
        std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) / "dj-safe-source";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "not-audio.wav") << "not audio";
    const auto tone = audio::testing::writeFixture(folder, "tone.wav", {},
                                                   audio::testing::toneSamples(440, 48000, 48000, 2));
    ASSERT_FALSE(tone.empty());

    platform::ThreadQueue main("com.corvant.velvane.main", platform::QueuePriority::userInteractive);
    std::unique_ptr<DJSystemEnvironment> system;
    main.sync([&] { system = std::make_unique<DJSystemEnvironment>(main, [](const std::string&) {}); });
    auto env = system->makeEnvironment();
    DJSafeSource& safe = *env.safeSource;
    safe.onFrame = [](std::span<const std::uint8_t>, std::uint64_t) {};

    safe.setURL(folder / "not-audio.wav");
    const auto notAudio = safe.start();
    ASSERT_FALSE(notAudio.ok());
    EXPECT_EQ(notAudio.error().message, audio::kNoAudioText);  // nine bytes read to their end without audio
    safe.setURL(folder / "missing.wav");
    EXPECT_FALSE(safe.start().ok());
    safe.setURL(tone);
    EXPECT_TRUE(safe.start().ok());
    safe.stop();

    env = {};
    main.sync([&] { system.reset(); });
}

}  // namespace
}  // namespace velvane::dj
