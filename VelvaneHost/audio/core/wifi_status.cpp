/*
 * Finds the machine's Wi-Fi interface, its network name and its signal level from sysfs, a socket
 * ioctl and the kernel's statistics text. currentWiFiStatus drives it: it lists the interfaces,
 * asks them for a name until one answers, then parses the statistics for the interface it settled
 * on. The reads sit behind WirelessSystem, so the choice and the parsing work the same on any
 * source. Only the two paths are kept between calls, and they are const.
 */
#include "audio/core/wifi_status.h"

// net/if.h before linux/wireless.h, so the kernel header leaves the C library's definitions be.
#include <net/if.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velvane::audio {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

class LinuxWirelessSystem final : public WirelessSystem {
public:
    LinuxWirelessSystem(std::filesystem::path netClassFolder, std::filesystem::path statisticsFile)
        : netClassFolder_(std::move(netClassFolder)), statisticsFile_(std::move(statisticsFile)) {}

    std::vector<std::string> wirelessInterfaces() override {
        std::vector<std::string> names;
        std::error_code ec;
        const std::filesystem::path& root = netClassFolder_;
        // The error_code overloads turn a missing or unreadable folder into an empty list instead
        // of an exception; an error part way ends the walk with the names found so far.
        for (std::filesystem::directory_iterator it{root, ec}, end; !ec && it != end; it.increment(ec)) {
            const auto& dir = it->path();
            std::error_code probe;
            if (std::filesystem::exists(dir / "wireless", probe) || std::filesystem::exists(dir / "phy80211", probe)) {
                names.push_back(dir.filename().string());
            }
        }
        // Directory order is unspecified, and currentWiFiStatus takes the first name, so sorting
        // keeps its choice stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<std::string> networkName(const std::string& interfaceName) override {
        // ifr_name holds IFNAMSIZ bytes with the terminator, so a name may fill at most IFNAMSIZ -
        // 1; the zeroed request supplies the terminator after the memcpy.
        if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return std::nullopt;
        // The socket is only a handle for the ioctl; nothing is sent on it.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        char essid[IW_ESSID_MAX_SIZE + 1] = {};
        iwreq request{};
        std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
        request.u.essid.pointer = essid;
        // On the way in this is the buffer's capacity; the ioctl replaces it with the length of
        // the name.
        request.u.essid.length = sizeof essid;
        const int result = ::ioctl(fd, SIOCGIWESSID, &request);
        ::close(fd);
        if (result < 0) return std::nullopt;
        std::size_t length = std::min<std::size_t>(request.u.essid.length, IW_ESSID_MAX_SIZE);
        while (length > 0 && essid[length - 1] == '\0') --length;  // some drivers count the terminator
        // A query can succeed with an empty name when there is no network; reporting none lets the
        // caller try the next interface.
        if (length == 0) return std::nullopt;
        return std::string(essid, length);
    }

    std::string wirelessStatistics() override {
        std::ifstream in(statisticsFile_);
        if (!in) return {};
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    const std::filesystem::path netClassFolder_;
    const std::filesystem::path statisticsFile_;
};

}  // namespace

WirelessSystem& systemWirelessSystem() {
    static LinuxWirelessSystem system{"/sys/class/net", "/proc/net/wireless"};
    return system;
}

std::unique_ptr<WirelessSystem> makeLinuxWirelessSystem(std::filesystem::path netClassFolder,
                                                        std::filesystem::path statisticsFile) {
    return std::make_unique<LinuxWirelessSystem>(std::move(netClassFolder), std::move(statisticsFile));
}

int signalLevelDbm(std::string_view statistics, std::string_view interfaceName) {
    // Lines after the two headings: "  wlan0: 0000   70.  -40.  -256  ..." (status, link, level).
    while (!statistics.empty()) {
        const auto end = statistics.find('\n');
        std::string_view line = statistics.substr(0, end);
        // A last line without a newline empties the text here, which ends the loop.
        statistics = end == std::string_view::npos ? std::string_view{} : statistics.substr(end + 1);

        const auto colon = line.find(':');
        // The whole trimmed name must match, so "wlan0" does not pick up a line for "wlan01".
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != interfaceName) continue;
        std::istringstream fields{std::string(line.substr(colon + 1))};
        std::string status, link, level;
        if (!(fields >> status >> link >> level)) return 0;
        while (!level.empty() && level.back() == '.') level.pop_back();
        int value = 0;
        const auto [ptr, ec] = std::from_chars(level.data(), level.data() + level.size(), value);
        if (ec != std::errc{} || ptr != level.data() + level.size()) return 0;
        // For example "-40." loses its dot and gives -40, while "-256." falls below -150 and gives
        // 0.
        if (value < 0) return value >= -150 ? value : 0;  // -256 is a driver's "no reading"
        // Older drivers print dBm as an unsigned byte (216 for -40 dBm); small positive values
        // are a relative scale with no dBm reading.
        if (value >= 64 && value <= 255) return value - 256;
        return 0;
    }
    return 0;
}

std::optional<WiFiStatus> currentWiFiStatus(WirelessSystem& system) {
    const auto interfaces = system.wirelessInterfaces();
    if (interfaces.empty()) return std::nullopt;

    WiFiStatus status;
    status.interfaceName = interfaces.front();
    for (const auto& name : interfaces) {
        // The first interface with a name wins; when none has one, the first in the list stays,
        // without an ssid.
        if (auto ssid = system.networkName(name)) {
            status.interfaceName = name;
            status.ssid = std::move(ssid);
            break;
        }
    }
    // A blank name is dropped only after the choice, so its interface is kept and its signal still
    // reported.
    if (status.ssid && trimmed(*status.ssid).empty()) status.ssid.reset();
    status.rssiDbm = signalLevelDbm(system.wirelessStatistics(), status.interfaceName);
    return status;
}

std::optional<std::string> currentWiFiSSID(WirelessSystem& system) {
    auto status = currentWiFiStatus(system);
    if (!status) return std::nullopt;
    return status->ssid;
}

}  // namespace velvane::audio
