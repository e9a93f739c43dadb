/*
 * Classifies a network interface by looking at its entries in a folder laid out like the kernel's
 * network class folder. linkKindOfAddress maps an address to an interface name, and kindAt then
 * tests that interface's folder from the most specific sign to the least. When an Ethernet-type
 * interface has no device of its own, kindAt calls itself on the interfaces beneath it and
 * strongest picks one answer. File system failures end as a missing entry or an unknown kind
 * rather than an exception.
 */
#include "network/link_kind.h"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace velvane::network {
namespace {

// ARPHRD_ETHER, ARPHRD_LOOPBACK and ARPHRD_NONE of <linux/if_arp.h>.
constexpr int kTypeEther = 1;
constexpr int kTypeLoopback = 772;
constexpr int kTypeNone = 65534;
// Bridges over bridges, VLANs over bonds: deeper than this is not followed.
constexpr int kMaxDepth = 4;

// The error_code overload does not throw; a path that cannot be examined counts as absent.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<int> readType(const std::filesystem::path& folder) {
    std::ifstream in(folder / "type");
    std::string text;
    if (!(in >> text)) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be a number that fits an int, so "1x" gives no value instead of 1.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The interfaces whose entries in `folder` name them with `prefix` (lower_eth0 gives eth0), or
// every entry of the folder when the prefix is empty.
std::vector<std::string> namedEntries(const std::filesystem::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it{folder, error}, end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        // The strict size test skips an entry that is nothing but the prefix, which would give an
        // empty name.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name.substr(prefix.size()));
        }
    }
    return names;
}

// Of the kinds under a bridge or below a VLAN: Wi-Fi, else wired, else the first one met.
LinkKind strongest(const std::vector<LinkKind>& kinds) {
    for (auto wanted : {LinkKind::wifi, LinkKind::wired}) {
        for (auto kind : kinds) {
            if (kind == wanted) return kind;
        }
    }
    // No interfaces below means a purely software one. Otherwise neither Wi-Fi nor wired was
    // found, and the order of the folder decides.
    return kinds.empty() ? LinkKind::virtualNetwork : kinds.front();
}

LinkKind kindAt(const std::filesystem::path& root, std::string_view name, int depth) {
    // The name becomes one path component, so anything that could lead out of root is refused.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return LinkKind::unknown;
    }
    const auto folder = root / std::string(name);
    if (!present(folder)) return LinkKind::unknown;
    // This test must precede the type and device tests: Wi-Fi interfaces commonly report the
    // Ethernet type and have a device, and would pass as wired.
    if (present(folder / "wireless") || present(folder / "phy80211")) return LinkKind::wifi;
    const auto type = readType(folder);
    if (!type) return LinkKind::unknown;
    if (*type == kTypeLoopback) return LinkKind::loopback;
    if (*type == kTypeNone) return LinkKind::tunnel;
    if (*type != kTypeEther) return LinkKind::unknown;
    if (present(folder / "device")) return LinkKind::wired;
    // An interface at this depth is still tested for Wi-Fi and a device, but nothing below it is
    // read. The limit also ends the recursion if entries refer to each other in a circle.
    if (depth >= kMaxDepth) return LinkKind::virtualNetwork;
    std::vector<std::string> below = present(folder / "bridge") ? namedEntries(folder / "brif", "")
                                                               : namedEntries(folder, "lower_");
    std::vector<LinkKind> kinds;
    for (const auto& port : below) kinds.push_back(kindAt(root, port, depth + 1));
    return strongest(kinds);
}

}  // namespace

LinkKind interfaceLinkKind(const std::filesystem::path& netClassFolder, std::string_view name) {
    return kindAt(netClassFolder, name, 0);
}

LinkKind linkKindOfAddress(const std::optional<std::string>& address, const std::vector<InterfaceAddress>& interfaces,
                           const std::filesystem::path& netClassFolder) {
    if (!address || address->empty()) return LinkKind::unknown;
    const InterfaceAddress* found = nullptr;
    for (const auto& entry : interfaces) {
        if (entry.address != *address) continue;
        if (entry.upAndRunning) {
            found = &entry;
            break;
        }
        // The first match that is down is kept as a fallback while the search goes on for one that
        // is up.
        if (!found) found = &entry;
    }
    return found ? interfaceLinkKind(netClassFolder, found->interface) : LinkKind::unknown;
}

}  // namespace velvane::network
