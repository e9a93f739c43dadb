#pragma once
// How this machine is linked to the party's network: the record the network status chip
// draws, this machine's IPv4 addresses, the address to show and to build join codes from,
// IPv4 text parsing, the subnet test and the quality grade of a measured link.
//
// Everything here is a pure function or a plain value, safe on any thread, except
// localIPv4Interfaces() (and the overloads that call it), which reads the system's interface
// list on every call and caches nothing. Nothing here reports errors: a failure gives the
// empty list, no value, or the documented fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::network {

// A link's quality, in order from best to worst.
enum class GuestSignalQuality { good, ok, weak };

// "Good", "OK", "Weak": the label the link text shows.
[[nodiscard]] std::string_view label(GuestSignalQuality quality) noexcept;
// "good", "ok", "weak": how the window's models hand a quality to the views.
[[nodiscard]] std::string_view qualityName(GuestSignalQuality quality) noexcept;
[[nodiscard]] std::optional<GuestSignalQuality> qualityFromName(std::string_view name) noexcept;

// The kind of link that carries this machine's address (link_kind.h finds it).
enum class LinkKind { wifi, wired, tunnel, virtualNetwork, loopback, unknown };

// The chip's word for a link: "Wi-Fi", "Wired", "VPN", "Virtual network", "Loopback",
// "Network" (unknown).
[[nodiscard]] std::string_view linkWord(LinkKind kind) noexcept;

// What the status chip shows. A plain value; equal when all seven fields are equal.
struct NetworkLinkDisplay {
    std::optional<std::string> ssid;        // Wi-Fi network name; none when unknown
    GuestSignalQuality quality = GuestSignalQuality::ok;
    std::optional<std::string> localIPv4;   // this machine's dotted quad, normally preferredLocalIPv4()
    std::optional<std::string> peerIPv4;    // the far side's dotted quad; none on the host
    bool differentSubnet = false;           // always false on the host
    std::optional<int> rssi;                // dBm; none when unknown
    LinkKind link = LinkKind::wifi;         // what carries localIPv4

    // One line for the chip and its accessibility label. On Wi-Fi: "<ssid> · <quality>", or,
    // when the network name is unknown, blank or itself "Wi-Fi", "Wi-Fi · <quality>" followed
    // by " · <localIPv4>" when an address is known. On any other link the name is never
    // shown: the link's word (linkWord), " · <quality>", and " · <localIPv4>" when known.
    [[nodiscard]] std::string linkText() const;

    friend bool operator==(const NetworkLinkDisplay&, const NetworkLinkDisplay&) = default;
};

// One IPv4 address of this machine.
struct InterfaceAddress {
    std::string address;      // dotted quad
    int prefixLength = 24;    // one bits of the netmask, 0 to 32 (24 when the entry has none)
    std::string interface;    // kernel interface name, e.g. "wlp2s0", "docker0"
    // A loopback, bridge, container or tunnel interface that is unlikely to be the LAN the
    // guests' phones are on; such addresses are shown only when nothing else exists.
    bool virtualInterface = false;
    // The interface is up and its link is running (IFF_UP and IFF_RUNNING). An address of an
    // interface that is down or unplugged keeps its entry but reaches nobody.
    bool upAndRunning = true;

    friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

// The address a guest should use, chosen over an interface list: only entries that are up and
// running count; among ordinary interfaces first (virtual ones only when there is no ordinary
// one), the first address beginning "192.168.", else the first beginning "10.", else the first
// inside 172.16.0.0/12, else the first address. None when no entry counts.
[[nodiscard]] std::optional<std::string> preferredLocalIPv4(const std::vector<InterfaceAddress>& interfaces);

// Whether an interface name belongs to a software bridge, container network, VM host
// network or tunnel (docker0, br-1a2b, virbr0, veth12, cni0, tun0, ...).
[[nodiscard]] bool looksLikeVirtualInterface(std::string_view name) noexcept;

// This machine's IPv4 addresses in the system's order (getifaddrs), without the exact text
// "127.0.0.1", each with its interface's state; an address carried by two entries appears
// twice. Empty when the system call fails.
[[nodiscard]] std::vector<InterfaceAddress> localIPv4Interfaces();

// preferredLocalIPv4(localIPv4Interfaces()).
[[nodiscard]] std::optional<std::string> preferredLocalIPv4();

// Reads a dotted quad, first octet in the high byte. Trims white space and newlines, drops
// a leading "::ffff:", splits at "." ignoring empty pieces and wants exactly four pieces,
// each decimal 0 to 255 (a single leading "+" allowed; "-" only on zero).
[[nodiscard]] std::optional<std::uint32_t> parseIPv4(std::string_view text);

// The dotted quad of an IPv4 value (first octet in the high byte), e.g. "192.168.1.23".
[[nodiscard]] std::string formatIPv4(std::uint32_t value);

// Whether a and b agree in their highest prefixLength bits. True when either does not
// parse or prefixLength is negative (an unreadable address never raises a warning).
[[nodiscard]] bool isSameSubnet(std::string_view a, std::string_view b, int prefixLength);

// Whether local and peer are known, differ, and lie in different subnets, with the prefix
// length of the first interface entry whose address equals local (24 when none does).
[[nodiscard]] bool isDifferentSubnet(const std::optional<std::string>& local,
                                     const std::optional<std::string>& peer,
                                     const std::vector<InterfaceAddress>& interfaces);
// The same over localIPv4Interfaces().
[[nodiscard]] bool isDifferentSubnet(const std::optional<std::string>& local,
                                     const std::optional<std::string>& peer);

// Grades a measured link: ok when nothing is measured yet (all zero); good below 0.5 %
// loss, 30 ms round trip and 15 ms jitter; ok below 2 %, 80 ms and 40 ms; weak otherwise.
[[nodiscard]] GuestSignalQuality signalQuality(std::uint64_t rttNs, std::uint64_t jitterNs,
                                               double lossPercent) noexcept;

// The first run of "d{1,3}.d{1,3}.d{1,3}.d{1,3}" in text, when parseIPv4 accepts it. Later
// runs are not tried.
[[nodiscard]] std::optional<std::string> extractIPv4(std::string_view text);

// The far end of a link as the DJ side knows it: a host-and-port endpoint whose host is an
// IPv4 address, an IPv6 address or a name, or any other endpoint by its text form.
struct LinkEndpoint {
    enum class Kind { ipv4Host, ipv6Host, nameHost, other };
    Kind kind = Kind::other;
    std::string text;   // the host's text, or the whole endpoint's text for `other`
};

// The far end's IPv4 address: an IPv4 host as is; an IPv6 host without "::ffff:" when it
// carries that prefix, else extractIPv4 of its text; a name or any other endpoint through
// extractIPv4. None without an endpoint.
[[nodiscard]] std::optional<std::string> peerIPv4(const std::optional<LinkEndpoint>& endpoint);

}  // namespace velvane::network
