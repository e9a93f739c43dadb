#pragma once
// Wi-Fi queries: the network this machine is on, for the network status chip and the DJ page.
//
// The current Wi-Fi interface is the first wireless interface (by name) that is associated with
// a network, else the first wireless interface. The network name comes from the wireless
// extensions ioctl (SIOCGIWESSID, served by cfg80211 drivers too) and the signal from
// /proc/net/wireless; no extra library or daemon is needed. A machine without a wireless
// interface has no Wi-Fi, and the queries say so.
//
// All functions are stateless and safe on any thread; they read the system each call (a few
// small file reads and one ioctl per interface), so call them from a timer, not per frame.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::audio {

struct WiFiStatus {
    std::string interfaceName;
    std::optional<std::string> ssid;   // the network name as reported; none when not associated or blank
    int rssiDbm = 0;                   // signal in dBm; 0 when there is no reading
};

// What the queries read of the system; tests pass a fake.
class WirelessSystem {
public:
    virtual ~WirelessSystem() = default;
    // Names of the wireless network interfaces, sorted.
    [[nodiscard]] virtual std::vector<std::string> wirelessInterfaces() = 0;
    // The raw network name of an interface; none when not associated or the query fails.
    [[nodiscard]] virtual std::optional<std::string> networkName(const std::string& interfaceName) = 0;
    // The text of /proc/net/wireless; empty when it cannot be read.
    [[nodiscard]] virtual std::string wirelessStatistics() = 0;
};

// The real system (sysfs, /proc, ioctl). Process-wide; thread-safe.
[[nodiscard]] WirelessSystem& systemWirelessSystem();

// The same reads of another tree: interfaces under netClassFolder (normally /sys/class/net;
// wireless ones have a "wireless" or "phy80211" entry), statistics from statisticsFile
// (normally /proc/net/wireless). Network names still come from the ioctl, by interface name.
[[nodiscard]] std::unique_ptr<WirelessSystem> makeLinuxWirelessSystem(std::filesystem::path netClassFolder,
                                                                      std::filesystem::path statisticsFile);

// The current Wi-Fi interface and its network, or none when there is no wireless interface.
[[nodiscard]] std::optional<WiFiStatus> currentWiFiStatus(WirelessSystem& system = systemWirelessSystem());

// The current Wi-Fi network name exactly as reported, or none when there is no interface, no
// name, or a name that is empty after trimming white space and newlines.
[[nodiscard]] std::optional<std::string> currentWiFiSSID(WirelessSystem& system = systemWirelessSystem());

// The signal level of `interfaceName` in /proc/net/wireless text, in dBm; 0 when the
// interface is not listed or its level is not in dBm.
[[nodiscard]] int signalLevelDbm(std::string_view wirelessStatistics, std::string_view interfaceName);

}  // namespace velvane::audio
