// The small device queries: Wi-Fi, output device, recording access, the quality counter line.

#include "audio/core/audio_quality_counters.h"
#include "audio/core/output_device.h"
#include "audio/capture/recording_access.h"
#include "audio/core/wifi_status.h"

#include "audio/helpers/fake_sound_server.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace velvane::audio {
namespace {

using testing::FakeSoundServer;

// Checks the small device queries against controllable sources: an in-memory wireless system,
// folder trees shaped like sysfs, and a fake sound server whose state is changed between calls.
// The Wi-Fi tests build up from parsing the statistics text, through choosing an interface and its
// network name, to folder trees and finally the running machine. The output and access tests reuse
// one server object and expect each answer to follow its latest state, so a cached answer would
// fail them. The counter test needs no fake and compares only text and equality.
class FakeWireless final : public WirelessSystem {
public:
    // The order counts: when no interface is associated, currentWiFiStatus is expected to report
    // the first entry.
    std::vector<std::string> interfaces;
    std::map<std::string, std::string> names;  // associated interfaces
    std::string statistics;

    std::vector<std::string> wirelessInterfaces() override { return interfaces; }
    // A missing entry means "not associated" and gives nullopt, while a blank name is passed on as
    // it is, so rejecting blanks is left to the query under test.
    std::optional<std::string> networkName(const std::string& interfaceName) override {
        auto it = names.find(interfaceName);
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
    std::string wirelessStatistics() override { return statistics; }
};

// Two header lines, then one row per interface. After the colon come status, link, level and
// noise, so the level is the third value: -56 for wlp2s0. The rows differ on purpose in leading
// blank and in how the level is written.
constexpr const char* kStatistics =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
    "wlp2s0: 0000   54.  -56.  -256        0      0      0      3     17        0\n"
    " wlan1: 0000   70.  216.  0        0      0      0      0      0        0\n"
    " wlan2: 0000   30.  40.  0        0      0      0      0      0        0\n"
    " wlan3: 0000   0.  -256.  -256        0      0      0      0      0        0\n";

TEST(WiFiStatusTest, SignalLevelsAreReadInDbm) {
    // For wlan1 the level 216 is an unsigned byte, so 216 - 256 = -40. The levels 40 and -256
    // count as no reading and give 0, as does eth0, which has no row. The name wlp2 is only the
    // start of wlp2s0, so a prefix match would wrongly return -56.
    const struct {
        const char* interfaceName;
        int dbm;
    } cases[] = {{"wlp2s0", -56}, {"wlan1", -40}, {"wlan2", 0}, {"wlan3", 0}, {"eth0", 0}, {"wlp2", 0}};
    for (const auto& c : cases) EXPECT_EQ(signalLevelDbm(kStatistics, c.interfaceName), c.dbm) << c.interfaceName;
    EXPECT_EQ(signalLevelDbm("", "wlan0"), 0);
    // The row exists but holds no number where the level belongs, and the parser must answer 0
    // instead of failing.
    EXPECT_EQ(signalLevelDbm("wlan0: 0000 garbage\n", "wlan0"), 0);
}

TEST(WiFiStatusTest, NetworkNamesAreReturnedAsReportedUnlessBlank) {
    const struct {
        const char* reported;
        std::optional<std::string> expected;
    } cases[] = {
        {"Party Net", "Party Net"},
        {" Party Net ", " Party Net "},  // kept with its blanks
        {"   ", std::nullopt},
        {"\n\t", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeWireless wireless;
        wireless.interfaces = {"wlan0"};
        wireless.names["wlan0"] = c.reported;
        // The only interface is associated in each case, so a nullopt here comes from the blank
        // check and not from a missing name.
        EXPECT_EQ(currentWiFiSSID(wireless), c.expected) << '"' << c.reported << '"';
    }
}

TEST(WiFiStatusTest, TheAssociatedInterfaceIsTheCurrentOne) {
    FakeWireless wireless;
    // The associated interface is listed second, so simply taking the first would give wlan1 and
    // -40 instead of wlp2s0 and -56.
    wireless.interfaces = {"wlan1", "wlp2s0"};
    wireless.names["wlp2s0"] = "Party Net";
    wireless.statistics = kStatistics;
    const auto status = currentWiFiStatus(wireless);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->interfaceName, "wlp2s0");
    EXPECT_EQ(status->ssid, "Party Net");
    EXPECT_EQ(status->rssiDbm, -56);

    // Without any association there is still a status, just with no ssid. That keeps "not
    // connected" apart from "no Wi-Fi hardware", where the whole status is absent.
    wireless.names.clear();
    const auto idle = currentWiFiStatus(wireless);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->interfaceName, "wlan1");
    EXPECT_FALSE(idle->ssid);
}

TEST(WiFiStatusTest, NoWirelessInterfaceMeansNoWiFi) {
    FakeWireless wireless;
    EXPECT_FALSE(currentWiFiStatus(wireless));
    EXPECT_FALSE(currentWiFiSSID(wireless));
}

// Machines as their sysfs and /proc/net/wireless show them (recorded from real systems): the
// wireless interfaces are found by their "wireless" or "phy80211" entries, the current one is
// the first, and its signal comes from the statistics. (None of these interfaces exists here,
// so the network-name ioctl finds no network.)
TEST(WiFiStatusTest, RecordedMachinesAreReadFromTheirFiles) {
    struct Interface {
        const char* name;
        const char* marker;  // "wireless", "phy80211" or nullptr for a wired one
    };
    // In the case with two radios, wlan0 is created second but expected as current, which matches
    // name order ('a' before 'x' in the third letter) and not creation order. A null statistics
    // pointer means the file is not written at all, and the level is then 0.
    const struct {
        const char* machine;
        std::vector<Interface> interfaces;
        const char* statistics;
        std::optional<std::string> current;
        int rssiDbm;
    } cases[] = {
        {"laptop, wireless extensions",
         {{"lo", nullptr}, {"enp0s31f6", nullptr}, {"wlp2s0", "wireless"}},
         kStatistics, "wlp2s0", -56},
        {"cfg80211 only, old driver's unsigned level",
         {{"wlan1", "phy80211"}, {"eth0", nullptr}},
         kStatistics, "wlan1", -40},
        {"two radios, no statistics file",
         {{"wlx00c0ca", "phy80211"}, {"wlan0", "wireless"}},
         nullptr, "wlan0", 0},
        {"server without Wi-Fi",
         {{"lo", nullptr}, {"eth0", nullptr}, {"docker0", nullptr}},
         "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
         " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n",
         std::nullopt, 0},
        {"container without /sys/class/net", {}, nullptr, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        platform::testing::TempFolder folder;
        const auto net = folder.path() / "net";
        // An empty list leaves the net folder itself missing, which is a different case from a
        // folder that holds only wired interfaces.
        if (!c.interfaces.empty()) std::filesystem::create_directories(net);
        for (const auto& interface : c.interfaces) {
            std::filesystem::create_directories(net / interface.name);
            if (interface.marker) std::filesystem::create_directories(net / interface.name / interface.marker);
        }
        const auto statistics = folder.path() / "wireless";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the system reads it.
        if (c.statistics) std::ofstream(statistics) << c.statistics;

        const auto system = makeLinuxWirelessSystem(net, statistics);
        const auto status = currentWiFiStatus(*system);
        // This has to be an ASSERT: once both sides agree, a present status guarantees that
        // c.current can be dereferenced below.
        ASSERT_EQ(status.has_value(), c.current.has_value()) << c.machine;
        if (status) {
            EXPECT_EQ(status->interfaceName, *c.current) << c.machine;
            EXPECT_EQ(status->rssiDbm, c.rssiDbm) << c.machine;
            EXPECT_FALSE(status->ssid) << c.machine;
        }
        EXPECT_FALSE(currentWiFiSSID(*system)) << c.machine;
    }
}

// This machine: Wi-Fi is reported exactly when the kernel lists a wireless interface, and it
// is one of them.
TEST(WiFiStatusTest, TheRealSystemReportsTheWirelessInterfacesItHas) {
    std::vector<std::string> wireless;
    std::error_code ec;
    // With the error_code overloads a missing or unreadable folder ends the loop instead of
    // throwing. The list then stays empty and the test expects no Wi-Fi.
    for (std::filesystem::directory_iterator it{"/sys/class/net", ec}, end; !ec && it != end; it.increment(ec)) {
        if (std::filesystem::exists(it->path() / "wireless") || std::filesystem::exists(it->path() / "phy80211")) {
            wireless.push_back(it->path().filename().string());
        }
    }
    const auto status = currentWiFiStatus();
    if (wireless.empty()) {
        // The streamed message is evaluated only when the expectation fails, so status holds a
        // value whenever it is dereferenced here.
        EXPECT_FALSE(status) << "no wireless interface here, yet Wi-Fi on " << status->interfaceName;
        EXPECT_FALSE(currentWiFiSSID());
    } else {
        ASSERT_TRUE(status);
        // Only membership is checked, because which interface is current depends on what this
        // machine is associated with.
        EXPECT_NE(std::find(wireless.begin(), wireless.end(), status->interfaceName), wireless.end());
    }
}

TEST(OutputDeviceTest, RouteKeyAndNameFollowTheDefaultSink) {
    FakeSoundServer server;
    server.setDefaultOutput("alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo", 44100);
    EXPECT_EQ(defaultOutputRouteKey(server), "pulse:alsa_output.pci.analog-stereo");
    EXPECT_EQ(defaultOutputDeviceName(server), "Built-in Audio Analog Stereo");

    server.setDefaultOutput("bare_sink", "", 48000);
    EXPECT_EQ(defaultOutputDeviceName(server), "bare_sink") << "no description: the name";

    server.setNoOutput();
    // No sink and an unreachable server share this key, so comparing route keys cannot tell the
    // two apart.
    EXPECT_EQ(defaultOutputRouteKey(server), "pulse:none");
    EXPECT_FALSE(defaultOutputDeviceName(server));

    server.setUnreachable("Connection refused");
    EXPECT_EQ(defaultOutputRouteKey(server), "pulse:none");
    EXPECT_FALSE(defaultOutputDeviceName(server));
}

TEST(RecordingAccessTest, TheProbeAnswersFromTheSoundServer) {
    FakeSoundServer server;
    auto probe = probeScreenCaptureAccess(server);
    EXPECT_EQ(probe.access, ScreenCaptureAccess::granted);
    EXPECT_TRUE(probe.advice.empty());
    EXPECT_TRUE(preflightScreenCaptureAccess(server));

    server.setUnreachable("Connection refused");
    probe = probeScreenCaptureAccess(server);
    EXPECT_EQ(probe.access, ScreenCaptureAccess::missing);
    // The server's own reason appears in the brackets, so the advice changes with the text given
    // to setUnreachable.
    EXPECT_EQ(probe.advice,
              "No sound server is running (Connection refused). Start PulseAudio, or PipeWire with its PulseAudio "
              "service (pipewire-pulse), then try again.");
    EXPECT_FALSE(preflightScreenCaptureAccess(server));

    // The same access value as for an unreachable server, but other advice: only the text tells
    // the user which of the two applies.
    server.setNoOutput();
    probe = probeScreenCaptureAccess(server);
    EXPECT_EQ(probe.access, ScreenCaptureAccess::missing);
    EXPECT_EQ(probe.advice, noOutputDeviceText());
}

TEST(AudioQualityCountersTest, SummaryListsTheSevenCountersWithTheirLetters) {
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ((AudioQualityCounters{1200, 3, 0, 1, 0, 2, 0}.summary()), "1200p 3c 0l 1d 0u 2\u0394 0s");
    EXPECT_EQ(AudioQualityCounters{}.summary(), "0p 0c 0l 0d 0u 0\u0394 0s");
    // 4294967295 is the largest 32-bit unsigned value and would print as -1 if handled as signed.
    // The distinct values 1 to 6 tie each remaining letter to its own counter.
    EXPECT_EQ((AudioQualityCounters{4294967295u, 1, 2, 3, 4, 5, 6}.summary()), "4294967295p 1c 2l 3d 4u 5\u0394 6s");
    EXPECT_NE((AudioQualityCounters{0, 0, 0, 0, 0, 0, 1}), AudioQualityCounters{});
}

}  // namespace
}  // namespace velvane::audio
