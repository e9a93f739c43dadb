#pragma once
// What kind of link carries an address of this machine: Wi-Fi, a wired network, a VPN tunnel,
// a software network of containers or virtual machines, or the loopback. The network status
// chip names it, so a machine without Wi-Fi is not said to be on Wi-Fi.
//
// The kind comes from the kernel's description of the interface under /sys/class/net (or a
// copy of it, for tests): a "wireless" or "phy80211" entry is Wi-Fi; the type file tells the
// loopback (772) and tunnels without a link layer (65534: tun, WireGuard); an Ethernet-type
// interface backed by a device is wired; a bridge takes the kind of its ports (brif/), and a
// VLAN or macvlan that of the interface below it (lower_*); an Ethernet-type interface with
// neither (veth, dummy, an empty bridge) is a virtual network. Anything unreadable is unknown.
//
// Stateless; any thread. Each call reads a few small files, so call it from a timer.

#include "network/network_link.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::network {

// Where the kernel describes the network interfaces.
inline constexpr std::string_view kSystemNetClassFolder = "/sys/class/net";

// The kind of the interface named `name`, as described under netClassFolder.
[[nodiscard]] LinkKind interfaceLinkKind(const std::filesystem::path& netClassFolder, std::string_view name);

// The kind of the link that carries `address`: the first entry of `interfaces` with that
// address (an interface that is up first); unknown without an address or an entry.
[[nodiscard]] LinkKind linkKindOfAddress(const std::optional<std::string>& address,
                                         const std::vector<InterfaceAddress>& interfaces,
                                         const std::filesystem::path& netClassFolder = kSystemNetClassFolder);

}  // namespace velvane::network
