#include "network/network_link.h"

#include "protocol/text_rules.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <bit>
#include <memory>

namespace velvane::network {
namespace {

// The match is exact text, so a prefix in capitals is not recognised.
constexpr std::string_view kMappedPrefix = "::ffff:";
constexpr std::string_view kSeparator = " \xC2\xB7 ";  // blank, U+00B7 middle dot, blank

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// One piece of a dotted quad: digits after an optional single "+", or "-" before zero.
std::optional<std::uint32_t> parseOctet(std::string_view piece) noexcept {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : piece) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 255) return std::nullopt;  // also keeps long runs of digits from overflowing
    }
    // "-0" is read as 0, while "-5" is refused once its digits are known.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// substr shortens itself to the text's length, so a text shorter than the prefix just compares
// unequal. An empty prefix matches every text.
bool startsWith(std::string_view text, std::string_view prefix) noexcept {
    return text.substr(0, prefix.size()) == prefix;
}

// This range needs the numeric value: its second octet runs from 16 to 31, which no single text
// prefix can express.
bool inPrivate172(std::string_view address) {
    auto value = parseIPv4(address);
    return value && (*value >> 20) == 0xAC1;
}

std::optional<std::string> chooseAmong(const std::vector<InterfaceAddress>& list, bool virtualTier) {
    auto first = [&](auto&& test) -> std::optional<std::string> {
        for (const auto& entry : list) {
            if (entry.virtualInterface == virtualTier && test(entry.address)) return entry.address;
        }
        return std::nullopt;
    };
    if (auto a = first([](std::string_view t) { return startsWith(t, "192.168."); })) return a;
    if (auto a = first([](std::string_view t) { return startsWith(t, "10."); })) return a;
    if (auto a = first([](std::string_view t) { return inPrivate172(t); })) return a;
    return first([](std::string_view) { return true; });
}

}  // namespace

std::string_view label(GuestSignalQuality quality) noexcept {
    switch (quality) {
        case GuestSignalQuality::good: return "Good";
        case GuestSignalQuality::ok: return "OK";
        case GuestSignalQuality::weak: return "Weak";
    }
    // Reached only by a value outside the enumeration.
    return "OK";
}

std::string_view qualityName(GuestSignalQuality quality) noexcept {
    switch (quality) {
        case GuestSignalQuality::good: return "good";
        case GuestSignalQuality::ok: return "ok";
        case GuestSignalQuality::weak: return "weak";
    }
    return "ok";
}

// Searching through qualityName keeps the two directions in step. The match is case-sensitive, so
// the label "Good" gives no value.
std::optional<GuestSignalQuality> qualityFromName(std::string_view name) noexcept {
    for (auto quality : {GuestSignalQuality::good, GuestSignalQuality::ok, GuestSignalQuality::weak}) {
        if (qualityName(quality) == name) return quality;
    }
    return std::nullopt;
}

std::string_view linkWord(LinkKind kind) noexcept {
    switch (kind) {
        case LinkKind::wifi: return "Wi-Fi";
        case LinkKind::wired: return "Wired";
        case LinkKind::tunnel: return "VPN";
        case LinkKind::virtualNetwork: return "Virtual network";
        case LinkKind::loopback: return "Loopback";
        case LinkKind::unknown: break;
    }
    return "Network";
}

std::string NetworkLinkDisplay::linkText() const {
    // The name is read only on Wi-Fi, so an ssid left in the record cannot show up on a wired
    // link.
    std::string name = link == LinkKind::wifi ? protocol::trimmedWhitespaceAndNewlines(ssid.value_or(std::string()))
                                              : std::string();
    const std::string word(linkWord(link));
    if (name.empty()) name = word;
    std::string text = name;
    text += kSeparator;
    text += label(quality);
    if (name == word && localIPv4 && !localIPv4->empty()) {
        text += kSeparator;
        text += *localIPv4;
    }
    return text;
}

bool looksLikeVirtualInterface(std::string_view name) noexcept {
    // The array size must match the number of entries: a spare slot would be an empty prefix, and
    // every interface would then look virtual. "br-" keeps its hyphen, so a bridge named "br0" is
    // not matched.
    static constexpr std::array<std::string_view, 22> kPrefixes = {
        "docker", "br-",   "virbr", "vnet", "veth",    "lxcbr",     "lxdbr", "incusbr",
        "podman", "cni",   "flannel", "cali", "cilium", "weave",    "kube",  "vboxnet",
        "vmnet",  "tun",   "tap",   "wg",   "tailscale", "zt"};
    for (auto prefix : kPrefixes) {
        if (startsWith(name, prefix)) return true;
    }
    return false;
}

std::optional<std::string> preferredLocalIPv4(const std::vector<InterfaceAddress>& interfaces) {
    // An interface that is down or has lost its link keeps its address; guests sent there
    // reach nobody.
    std::vector<InterfaceAddress> usable;
    std::copy_if(interfaces.begin(), interfaces.end(), std::back_inserter(usable),
                 [](const InterfaceAddress& entry) { return entry.upAndRunning; });
    if (auto chosen = chooseAmong(usable, false)) return chosen;
    return chooseAmong(usable, true);
}

std::vector<InterfaceAddress> localIPv4Interfaces() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || list == nullptr) return result;
    // Ownership is taken before the loop so that the list is freed on every way out, including an
    // exception from a string or the vector. The results hold their own copies of the text.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come first.
        // Entries of other families, such as IPv6, are skipped.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        std::array<char, 1025> host{};
        // NI_NUMERICHOST asks for the address in digits, so no name lookup takes place.
        if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0,
                        NI_NUMERICHOST) != 0) {
            continue;
        }
        std::string address(host.data());
        if (address == "127.0.0.1") continue;

        InterfaceAddress item;
        item.address = std::move(address);
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            item.prefixLength = std::popcount(static_cast<std::uint32_t>(mask->sin_addr.s_addr));
        }
        item.interface = entry->ifa_name != nullptr ? entry->ifa_name : "";
        // The flags catch loopback and point-to-point links under any name; the name test adds
        // bridges and container interfaces, which may carry neither flag.
        item.virtualInterface = (entry->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) != 0 ||
                                looksLikeVirtualInterface(item.interface);
        // Comparing with both bits demands both; a plain non-zero test would accept an interface
        // that is up but has no link.
        item.upAndRunning = (entry->ifa_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
        result.push_back(std::move(item));
    }
    return result;
}

std::optional<std::string> preferredLocalIPv4() { return preferredLocalIPv4(localIPv4Interfaces()); }

std::string formatIPv4(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

std::optional<std::uint32_t> parseIPv4(std::string_view input) {
    const std::string trimmedText = protocol::trimmedWhitespaceAndNewlines(input);
    // The view points into trimmedText, which therefore has to stay a named local for the whole
    // loop.
    std::string_view text = trimmedText;
    if (startsWith(text, kMappedPrefix)) text.remove_prefix(kMappedPrefix.size());

    std::array<std::uint32_t, 4> octets{};
    std::size_t count = 0;
    while (!text.empty()) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        // Doubled, leading and trailing dots are thereby ignored: "192..168.1.23." reads as
        // 192.168.1.23.
        if (piece.empty()) continue;
        // Testing before the store keeps the index inside the array when a fifth piece turns up.
        if (count == 4) return std::nullopt;
        auto octet = parseOctet(piece);
        if (!octet) return std::nullopt;
        octets[count++] = *octet;
    }
    if (count != 4) return std::nullopt;
    return (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
}

bool isSameSubnet(std::string_view a, std::string_view b, int prefixLength) {
    const auto va = parseIPv4(a);
    const auto vb = parseIPv4(b);
    if (!va || !vb || prefixLength < 0) return true;
    // Zero bits to compare means every pair agrees. It has its own line because shifting a 32-bit
    // value by 32 is undefined.
    if (prefixLength == 0) return true;
    if (prefixLength >= 32) return *va == *vb;
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - prefixLength);
    return (*va & mask) == (*vb & mask);
}

bool isDifferentSubnet(const std::optional<std::string>& local, const std::optional<std::string>& peer,
                       const std::vector<InterfaceAddress>& interfaces) {
    // Identical text is settled here without parsing. Addresses that differ in text but do not
    // parse also end as false, since isSameSubnet then answers true.
    if (!local || !peer || local->empty() || peer->empty() || *local == *peer) return false;
    int prefix = 24;
    for (const auto& entry : interfaces) {
        if (entry.address == *local) {
            prefix = entry.prefixLength;
            break;
        }
    }
    return !isSameSubnet(*local, *peer, prefix);
}

bool isDifferentSubnet(const std::optional<std::string>& local, const std::optional<std::string>& peer) {
    // The same test as in the other overload is made first here, to avoid reading the interface
    // list when the answer is already known.
    if (!local || !peer || local->empty() || peer->empty() || *local == *peer) return false;
    return isDifferentSubnet(local, peer, localIPv4Interfaces());
}

GuestSignalQuality signalQuality(std::uint64_t rttNs, std::uint64_t jitterNs, double lossPercent) noexcept {
    // Without this line an unmeasured link would pass every limit below and be graded good.
    if (rttNs == 0 && jitterNs == 0 && lossPercent == 0.0) return GuestSignalQuality::ok;
    const double rttMs = static_cast<double>(rttNs) / 1'000'000.0;
    const double jitterMs = static_cast<double>(jitterNs) / 1'000'000.0;
    // All three figures must be under their limits, so the worst one sets the grade: 0.1 % loss
    // and 5 ms jitter with a 45 ms round trip is ok. The limits are strict, so exactly 30 ms is no
    // longer good.
    if (lossPercent < 0.5 && rttMs < 30.0 && jitterMs < 15.0) return GuestSignalQuality::good;
    if (lossPercent < 2.0 && rttMs < 80.0 && jitterMs < 40.0) return GuestSignalQuality::ok;
    return GuestSignalQuality::weak;
}

std::optional<std::string> extractIPv4(std::string_view text) {
    // Leftmost match of four runs of 1 to 3 digits joined by dots. A dot must follow each of
    // the first three runs, so each of them is a whole digit run of at most 3 digits; the
    // last run takes up to 3 digits and may stop inside a longer run.
    auto digitsAt = [&](std::size_t pos) {
        std::size_t n = 0;
        while (pos + n < text.size() && isDigit(text[pos + n])) ++n;
        return n;
    };
    for (std::size_t start = 0; start < text.size(); ++start) {
        std::size_t pos = start;
        bool matched = true;
        for (int group = 0; group < 3 && matched; ++group) {
            const auto n = digitsAt(pos);
            // The bounds test stands before the dot test because the digits may reach the end of
            // the text.
            if (n == 0 || n > 3 || pos + n >= text.size() || text[pos + n] != '.') {
                matched = false;
            } else {
                pos += n + 1;
            }
        }
        if (!matched) continue;
        const auto last = digitsAt(pos);
        if (last == 0) continue;
        pos += std::min<std::size_t>(last, 3);
        std::string candidate(text.substr(start, pos - start));
        if (parseIPv4(candidate)) return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> peerIPv4(const std::optional<LinkEndpoint>& endpoint) {
    if (!endpoint) return std::nullopt;
    switch (endpoint->kind) {
        case LinkEndpoint::Kind::ipv4Host:
            // The host's text is passed on without parsing, so its spelling stays as the endpoint
            // gave it.
            return endpoint->text;
        case LinkEndpoint::Kind::ipv6Host:
            if (startsWith(endpoint->text, kMappedPrefix)) {
                return endpoint->text.substr(kMappedPrefix.size());
            }
            return extractIPv4(endpoint->text);
        case LinkEndpoint::Kind::nameHost:
        case LinkEndpoint::Kind::other:
            return extractIPv4(endpoint->text);
    }
    return std::nullopt;
}

}  // namespace velvane::network
