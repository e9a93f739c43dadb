/*
 * Checks the capture banner's pure rules through tables of cases: which items show for the two
 * flags, which program opens the sound settings, which error lines the banner makes redundant, and
 * how the app is started again. Expected texts are built from the same sentence functions the
 * audio code offers, after their exact wording has been pinned once. Nothing is launched and no
 * sound server is contacted, since flags, advice, desktop name and installed programs are all
 * passed in.
 */
#include "app/common/capture_banner.h"

#include "app/shell/startup_rules.h"

#include "audio/core/sound_server.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velvane::app {
namespace {

using Kind = CaptureBannerItem::Kind;

// Follows the advice in the same text item, joined by one blank.
const std::string kKeepsPlayingLine =
    "This computer\u2019s own speakers and headphones keep playing normally \u2014 Velvane only taps a copy.";
// Expected when reopening is the sole problem; with both flags set a shorter sentence takes its
// place.
const std::string kRelaunchLong =
    "The sound server is reachable now, but Velvane Host needs to quit and reopen before it can capture this "
    "computer\u2019s audio.";

// The banner's items for each pair of flags, with both pieces of advice the engine gives.
TEST(CaptureBanner, ItemsForEachFlagPair) {
    const std::string noServer = audio::soundServerUnreachableText("Connection refused");
    const std::string noOutput = audio::noOutputDeviceText();
    // The cases below build their expected items from these functions, so a change of wording
    // would alter both sides and pass unnoticed. Comparing with literals first catches it.
    ASSERT_EQ(noServer,
              "No sound server is running (Connection refused). Start PulseAudio, or PipeWire with its PulseAudio "
              "service (pipewire-pulse), then try again.");
    // An empty reason drops the parentheses along with the blank before them.
    ASSERT_EQ(audio::soundServerUnreachableText(""),
              "No sound server is running. Start PulseAudio, or PipeWire with its PulseAudio service "
              "(pipewire-pulse), then try again.");
    ASSERT_EQ(noOutput,
              "The sound server has no output device to play to or record. Connect or enable an output device, "
              "then try again.");
    struct Case {
        const char* what;
        bool missing, needsRelaunch;
        std::string advice;
        std::vector<CaptureBannerItem> items;
    };
    // The first case passes advice with both flags down and expects no items: the flags decide
    // what shows, the advice just fills in the text. With both flags up the settings pair comes
    // before the reopen pair, so the order of the vector is part of the check.
    const Case cases[] = {
        {"nothing wrong", false, false, noServer, {}},
        {"no sound server", true, false, noServer,
         {{Kind::text, noServer + " " + kKeepsPlayingLine}, {Kind::openSettings, "Open Settings"}}},
        {"no output device", true, false, noOutput,
         {{Kind::text, noOutput + " " + kKeepsPlayingLine}, {Kind::openSettings, "Open Settings"}}},
        {"reopen only", false, true, "", {{Kind::text, kRelaunchLong}, {Kind::relaunch, "Quit and Reopen"}}},
        {"both",
         true,
         true,
         noOutput,
         {{Kind::text, noOutput + " " + kKeepsPlayingLine},
          {Kind::openSettings, "Open Settings"},
          {Kind::text, "If you just turned it on, quit and reopen Velvane Host."},
          {Kind::relaunch, "Quit and Reopen"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(captureBannerItems(c.missing, c.needsRelaunch, c.advice), c.items) << c.what;
    }
}

// The mixer program wins over the desktop's own panel when both are installed. Otherwise the
// desktop name picks the candidate, also from a colon-separated list such as "ubuntu:GNOME", and
// the candidate must be installed. A settings program belonging to another desktop is not used as
// a substitute, so GNOME with just Plasma's program gives no command.
TEST(CaptureBanner, SoundSettingsProgram) {
    struct Case {
        const char* what;
        const char* desktop;
        std::set<std::string> installed;
        std::optional<std::vector<std::string>> command;
    };
    using Command = std::vector<std::string>;
    const Case cases[] = {
        {"pavucontrol first", "GNOME", {"pavucontrol", "gnome-control-center"}, Command{"pavucontrol"}},
        {"GNOME's sound panel", "ubuntu:GNOME", {"gnome-control-center"}, Command{"gnome-control-center", "sound"}},
        {"Plasma's audio page", "KDE", {"systemsettings"}, Command{"systemsettings", "kcm_pulseaudio"}},
        {"Cinnamon", "X-Cinnamon:Cinnamon", {"cinnamon-settings"}, Command{"cinnamon-settings", "sound"}},
        {"MATE without arguments", "MATE", {"mate-volume-control"}, Command{"mate-volume-control"}},
        {"the desktop's program is missing", "GNOME", {"systemsettings"}, std::nullopt},
        {"an unknown desktop", "Hyprland", {"gnome-control-center"}, std::nullopt},
        {"no desktop, nothing installed", "", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Stands in for the search of the machine's programs, so the result doesn't depend on
        // where the test runs. The set is keyed by std::string, hence the conversion from the
        // view.
        const auto installed = [&](std::string_view program) { return c.installed.count(std::string(program)) > 0; };
        EXPECT_EQ(soundSettingsCommand(c.desktop, installed), c.command) << c.what;
    }
}

// The sound server's sentence shows once: a last error or capture alert that says what the
// banner says (whatever its label or the library's words in parentheses) is left out while the
// banner is up; anything else stays.
TEST(CaptureBanner, ALineThatRepeatsTheBannerIsLeftOut) {
    const std::string advice = audio::soundServerUnreachableText("Connection refused");
    struct Case {
        const char* what;
        std::string line;
        bool missing;
        std::string advice;
        std::string shown;
    };
    // The advice says "Connection refused", yet a line saying "Timeout" or giving no reason at all
    // still counts as a repeat. A different sentence behind the same label stays, as does any line
    // when the banner is down or has no advice to compare with.
    const Case cases[] = {
        {"the click player's error", "Audio: " + advice, true, advice, ""},
        {"the monitor's, other words in parentheses", "Monitor: " + audio::soundServerUnreachableText("Timeout"), true,
         advice, ""},
        {"the same without a label", advice, true, advice, ""},
        {"a capture alert", "Capture stopped: " + audio::soundServerUnreachableText(""), true, advice, ""},
        {"another sentence", "Audio: " + audio::noOutputDeviceText(), true, advice, "Audio: " + audio::noOutputDeviceText()},
        {"no banner", "Audio: " + advice, false, advice, "Audio: " + advice},
        {"a banner without advice", "Audio: " + advice, true, "", "Audio: " + advice},
        {"an unrelated error", "GREEN has no source.", true, advice, "GREEN has no source."},
        {"nothing to show", "", true, advice, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lineBesideBanner(c.line, c.missing, c.advice), c.shown) << c.what;
}

// The new process gets the path as one argument list entry, never as shell text: blanks,
// quotes and dollar signs reach it unchanged, with the wait for this process after it.
TEST(CaptureBanner, RelaunchCommandKeepsThePathWhole) {
    struct Case {
        const char* executable;
        pid_t pid;
    };
    // Blanks, quotes, substitutions and separators are characters a shell would act on; the
    // program must come back identical for each of them.
    const Case cases[] = {
        {"/usr/bin/VelvaneHost", 4242},
        {"/home/me/My Apps/Velvane Host", 17},
        {"/opt/it's \"here\"/VelvaneHost", 99999},
        {"/tmp/$HOME/$(reboot)/`id`/VelvaneHost", 1},
        {"/tmp/a;b&&c|d>e/VelvaneHost", 300},
    };
    for (const auto& c : cases) {
        const RelaunchCommand command = relaunchCommand(c.executable, c.pid);
        EXPECT_EQ(command.program, c.executable);
        // Comparing the whole vector also proves that there is exactly one argument and that the
        // path isn't repeated in it.
        EXPECT_EQ(command.arguments, std::vector<std::string>{"--wait-for-pid=" + std::to_string(c.pid)});
        // The new process reads back whom to wait for.
        EXPECT_EQ(waitForPidOption(command.arguments), c.pid);
    }
}

}  // namespace
}  // namespace velvane::app
