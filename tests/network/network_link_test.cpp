/*
 * Checks the network link helpers with tables of inputs and expected results, each walked by one
 * loop that prints enough of the row to find a failure. The rules build on each other: address
 * text is parsed to a 32-bit number, subnet checks compare such numbers under a prefix, and the
 * choice of a local address ranks interfaces by kind, state and range. The display text joins a
 * network name, a quality word and sometimes an address. The tests share no state, and just the
 * one for the system's interface list depends on the machine it runs on.
 */
#include "network/network_link.h"

#include <gtest/gtest.h>

namespace velvane::network {
namespace {

// A middle dot in UTF-8 with a space on each side. The space after the last escape also ends it,
// since a hex escape runs on for as long as hex digits follow.
constexpr const char* kDot = " \xC2\xB7 ";

// Builds the expected text from its parts, so the rows need not spell the separator: {"Wi-Fi",
// "OK"} gives the two words with one dot between them.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        // The check is on the text so far, not on the position, so the first part gets no
        // separator before it.
        if (!out.empty()) out += kDot;
        out += p;
    }
    return out;
}

TEST(NetworkLink, LinkText) {
    struct Case {
        std::optional<std::string> ssid;
        GuestSignalQuality quality;
        std::optional<std::string> local;
        std::string expected;
    };
    // Names are trimmed before they are judged, so " Wi-Fi " counts as the generic name and shows
    // its address, and an empty address adds no part. The last row trims Unicode spaces too, a
    // no-break space in front and an em space behind. Its literal is split because the letters of
    // "Caf" are hex digits and would otherwise join the escape before them.
    const Case cases[] = {
        {"   \n", GuestSignalQuality::ok, "192.168.1.5", joined({"Wi-Fi", "OK", "192.168.1.5"})},
        {"   ", GuestSignalQuality::ok, std::nullopt, joined({"Wi-Fi", "OK"})},
        {std::nullopt, GuestSignalQuality::good, "", joined({"Wi-Fi", "Good"})},
        {"Wi-Fi", GuestSignalQuality::weak, "10.0.0.2", joined({"Wi-Fi", "Weak", "10.0.0.2"})},
        {" Wi-Fi ", GuestSignalQuality::ok, "10.0.0.2", joined({"Wi-Fi", "OK", "10.0.0.2"})},
        {"  Home Net ", GuestSignalQuality::good, "192.168.1.5", joined({"Home Net", "Good"})},
        {"\xC2\xA0" "Caf\xC3\xA9" "\xE2\x80\x83", GuestSignalQuality::weak, std::nullopt, joined({"Caf\xC3\xA9", "Weak"})},
    };
    for (const auto& c : cases) {
        NetworkLinkDisplay display;
        display.ssid = c.ssid;
        display.quality = c.quality;
        display.localIPv4 = c.local;
        // The peer's address, the subnet flag and the signal strength are filled in although no
        // expected text holds them, so a row fails if one of them finds its way into the text.
        display.peerIPv4 = "10.9.9.9";
        display.differentSubnet = true;
        display.rssi = -70;
        EXPECT_EQ(display.linkText(), c.expected);
    }
}

// Starts from an equal copy and changes one field at a time, so each inequality can come from that
// field alone.
TEST(NetworkLink, DisplayEqualityComparesEveryField) {
    NetworkLinkDisplay a;
    a.ssid = "x";
    NetworkLinkDisplay b = a;
    EXPECT_EQ(a, b);
    b.rssi = -50;
    EXPECT_NE(a, b);
    // Takes back the changed signal strength; without this the next check would pass whatever the
    // subnet flag did.
    b = a;
    b.differentSubnet = true;
    EXPECT_NE(a, b);
}

TEST(NetworkLink, ParseIPv4AcceptsAndRejects) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"10.0.0.5", 0x0A000005},
        {"  10.0.0.5 \n", 0x0A000005},
        {"::ffff:10.0.0.5", 0x0A000005},
        {"\t::ffff:10.0.0.5", 0x0A000005},
        {"1..2.3.4", 0x01020304},
        {".1.2.3.4.", 0x01020304},
        {"255.255.255.255", 0xFFFFFFFF},
        {"0.0.0.0", 0},
        {"+1.2.3.4", 0x01020304},
        {"-0.2.3.4", 0x00020304},
        {"001.002.003.004", 0x01020304},
        {"0000000000000000000001.2.3.4", 0x01020304},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.2.3.99999999999999999999", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"1.2.3.4a", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"++1.2.3.4", std::nullopt},
        {"+.2.3.4", std::nullopt},
        {"1.2. 3.4", std::nullopt},
        {"::FFFF:1.2.3.4", std::nullopt},
        {"", std::nullopt},
        {"fe80::1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // The quotes make leading blanks, line ends and the empty text visible in a failure
        // message.
        EXPECT_EQ(parseIPv4(text), expected) << '"' << text << '"';
    }
    // The way back, byte by byte from the top: 0xC0 is 192, 0xA8 is 168, 0x01 is 1 and 0x17 is 23.
    EXPECT_EQ(formatIPv4(0xC0A80117), "192.168.1.23");
}

TEST(NetworkLink, SameSubnet) {
    struct Case {
        const char* a;
        const char* b;
        // Signed and unchecked on purpose of the table, which also passes -1 and 40, outside the 0
        // to 32 bits an IPv4 prefix can have.
        int prefix;
        bool same;
    };
    // An address that does not parse counts as the same subnet, as does a prefix of 0 or below,
    // which leaves no bits to compare. With 31 bits just the last one is ignored: 1 and 2 differ
    // in the bit above it, 2 and 3 do not. With 12 bits the second octet counts by its upper half,
    // so 16 to 31 belong together and 32 starts the next block.
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.200", 24, true},
        {"192.168.1.20", "192.168.2.20", 24, false},
        {"192.168.1.20", "10.0.0.1", 0, true},
        {"garbage", "10.0.0.1", 24, true},
        {"10.0.0.1", "", 24, true},
        {"10.0.0.1", "11.0.0.1", -1, true},
        {"10.0.0.1", "10.0.0.2", 32, false},
        {"10.0.0.1", "10.0.0.1", 40, true},
        {"10.0.0.1", "10.0.0.2", 31, false},
        {"10.0.0.2", "10.0.0.3", 31, true},
        {"172.16.5.1", "172.31.0.1", 12, true},
        {"172.16.5.1", "172.32.0.1", 12, false},
        {"128.0.0.1", "0.0.0.1", 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSameSubnet(c.a, c.b, c.prefix), c.same) << c.a << " " << c.b << " /" << c.prefix;
    }
}

TEST(NetworkLink, DifferentSubnetUsesTheLocalInterfacePrefix) {
    // The first argument of the calls below is the local address, and the entry with that same
    // address supplies the prefix.
    const std::vector<InterfaceAddress> interfaces = {
        {"10.1.2.3", 8, "eth0", false},
        {"192.168.1.20", 24, "wlan0", false},
    };
    // With either address missing or empty there is nothing to compare, and the answer is false,
    // not different.
    EXPECT_FALSE(isDifferentSubnet("192.168.1.20", std::nullopt, interfaces));
    EXPECT_FALSE(isDifferentSubnet("192.168.1.20", std::string(), interfaces));
    EXPECT_FALSE(isDifferentSubnet(std::nullopt, "192.168.1.20", interfaces));
    EXPECT_FALSE(isDifferentSubnet("192.168.1.20", "192.168.1.20", interfaces));
    EXPECT_TRUE(isDifferentSubnet("192.168.1.20", "192.168.2.20", interfaces));
    // With 24 bits these two would differ, so this result depends on the interface's own prefix
    // being found.
    EXPECT_FALSE(isDifferentSubnet("10.1.2.3", "10.200.0.1", interfaces));   // /8 from the interface
    EXPECT_FALSE(isDifferentSubnet("172.20.0.9", "172.20.0.77", interfaces)); // unknown local: /24
    // Under the fallback prefix the third octet decides: 0 against 1 here, 0 against 0 in the line
    // before.
    EXPECT_TRUE(isDifferentSubnet("172.20.0.9", "172.20.1.77", interfaces));
}

TEST(NetworkLink, SignalQualityThresholds) {
    // Nanoseconds in one millisecond, so the rows can be written in milliseconds while the
    // function gets nanoseconds.
    constexpr std::uint64_t ms = 1'000'000;
    struct Case {
        std::uint64_t rtt;
        std::uint64_t jitter;
        double loss;
        GuestSignalQuality quality;
    };
    // Rows sit on both sides of each limit, and the limit itself belongs to the worse grade: 29 ms
    // of round trip can be good, 30 ms is ok, 80 ms is weak. Good needs all three figures below
    // their limits, while a single one at its upper limit makes the link weak. All zeros reads as
    // ok instead of good, but a round trip of 1 ns or a loss of 0.1 is enough to be graded.
    const Case cases[] = {
        {0, 0, 0.0, GuestSignalQuality::ok},
        {29 * ms, 14 * ms, 0.4, GuestSignalQuality::good},
        {1, 0, 0.0, GuestSignalQuality::good},
        {30 * ms, 14 * ms, 0.4, GuestSignalQuality::ok},
        {29 * ms, 15 * ms, 0.4, GuestSignalQuality::ok},
        {29 * ms, 14 * ms, 0.5, GuestSignalQuality::ok},
        {79 * ms, 39 * ms, 1.99, GuestSignalQuality::ok},
        {80 * ms, 10 * ms, 0.0, GuestSignalQuality::weak},
        {10 * ms, 40 * ms, 0.0, GuestSignalQuality::weak},
        {10 * ms, 10 * ms, 2.0, GuestSignalQuality::weak},
        {0, 0, 2.0, GuestSignalQuality::weak},
        {0, 0, 0.1, GuestSignalQuality::good},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signalQuality(c.rtt, c.jitter, c.loss), c.quality)
            << c.rtt << " " << c.jitter << " " << c.loss;
    }
    EXPECT_EQ(label(GuestSignalQuality::good), "Good");
    EXPECT_EQ(label(GuestSignalQuality::ok), "OK");
    EXPECT_EQ(label(GuestSignalQuality::weak), "Weak");
}

TEST(NetworkLink, PreferredAddressOrder) {
    using List = std::vector<InterfaceAddress>;
    // Leaves the last field, whether the interface is up and running, at its default. The rows
    // need that default to count as running.
    auto lan = [](const char* a, const char* name = "eth0") { return InterfaceAddress{a, 24, name, false}; };
    auto virt = [](const char* a, const char* name) { return InterfaceAddress{a, 24, name, true}; };
    struct Case {
        List list;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{lan("172.20.0.3"), lan("10.0.0.2")}, "10.0.0.2"},
        {{lan("172.32.0.1"), lan("100.64.0.1")}, "172.32.0.1"},
        {{lan("100.64.0.1"), lan("172.31.0.1")}, "172.31.0.1"},
        {{lan("10.0.0.2"), lan("192.168.1.9")}, "192.168.1.9"},
        {{lan("10.0.0.2"), lan("10.0.0.3")}, "10.0.0.2"},
        {{}, std::nullopt},
        // A software bridge or container network is not the party's LAN.
        {{virt("192.168.122.1", "virbr0"), lan("10.0.0.7", "wlp2s0")}, "10.0.0.7"},
        {{virt("172.17.0.1", "docker0"), lan("203.0.113.9", "enp3s0")}, "203.0.113.9"},
        {{virt("10.8.0.2", "tun0"), virt("127.0.1.1", "lo"), lan("172.18.4.4", "eth1")}, "172.18.4.4"},
        // With nothing else, a virtual interface's address is still better than none.
        {{virt("172.17.0.1", "docker0"), virt("192.168.122.1", "virbr0")}, "192.168.122.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preferredLocalIPv4(c.list), c.expected);
    }
}

// An interface that is down, or up without a running link (a cable pulled, Wi-Fi off), keeps
// its address in the system's list; a join code built from it sends guests nowhere.
TEST(NetworkLink, PreferredAddressSkipsInterfacesNotUpAndRunning) {
    using List = std::vector<InterfaceAddress>;
    // These helpers set the last field themselves: true for up and running, false for down.
    auto up = [](const char* a, const char* name = "wlp2s0") { return InterfaceAddress{a, 24, name, false, true}; };
    auto down = [](const char* a, const char* name = "enp3s0") { return InterfaceAddress{a, 24, name, false, false}; };
    auto virtUp = [](const char* a, const char* name) { return InterfaceAddress{a, 24, name, true, true}; };
    struct Case {
        const char* what;
        List list;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a down 192.168 address loses to a running 10 address", {down("192.168.1.20"), up("10.0.0.5")}, "10.0.0.5"},
        {"a down 10 address loses to a running 172.16/12 one", {down("10.0.0.9"), up("172.16.4.2")}, "172.16.4.2"},
        {"a down ordinary interface does not hide a running virtual one",
         {down("192.168.1.20"), virtUp("172.17.0.1", "docker0")}, "172.17.0.1"},
        {"the first running one of two in the same range", {down("192.168.1.20"), up("192.168.7.3")}, "192.168.7.3"},
        {"only down interfaces: no address, so no join code", {down("192.168.1.20"), down("10.0.0.9", "wlan0")},
         std::nullopt},
        {"running interfaces keep their order", {up("10.0.0.5"), up("192.168.1.20")}, "192.168.1.20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preferredLocalIPv4(c.list), c.expected) << c.what;
    }
}

TEST(NetworkLink, VirtualInterfaceNames) {
    // These are matched by how they begin, as the random and numbered endings suggest. "br-" with
    // its dash is virtual, while the plain bridge br0 in the next list is not, so shortening that
    // prefix to "br" would break the second loop.
    for (const char* name : {"docker0", "br-3f2a9c", "virbr0", "veth1a2b", "lxcbr0", "lxdbr0", "podman0",
                             "cni0", "flannel.1", "cali123", "vboxnet0", "vmnet8", "tun0", "tap0", "wg0",
                             "tailscale0", "ztabcdef", "vnet3"}) {
        EXPECT_TRUE(looksLikeVirtualInterface(name)) << name;
    }
    for (const char* name : {"eth0", "enp3s0", "wlan0", "wlp2s0", "eno1", "br0", "bond0", "en0"}) {
        EXPECT_FALSE(looksLikeVirtualInterface(name)) << name;
    }
}

TEST(NetworkLink, SystemInterfaceListHasOnlyIPv4WithoutTheLoopbackText) {
    // Whatever the machine has: every entry parses, carries a sane prefix and a name.
    for (const auto& entry : localIPv4Interfaces()) {
        // A machine without any IPv4 address gives an empty list, and the test then passes without
        // a check.
        EXPECT_TRUE(parseIPv4(entry.address).has_value()) << entry.address;
        EXPECT_NE(entry.address, "127.0.0.1");
        EXPECT_GE(entry.prefixLength, 0);
        EXPECT_LE(entry.prefixLength, 32);
        EXPECT_FALSE(entry.interface.empty());
    }
}

TEST(NetworkLink, ExtractIPv4) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"host 192.168.1.20:5000", "192.168.1.20"},
        {"1234.5.6.7", "234.5.6.7"},
        {"999.1.1.1 and 10.0.0.1", std::nullopt},
        {"1.2.3.2556", "1.2.3.255"},
        {"1.2.3.4567", std::nullopt},  // the match 1.2.3.456 does not parse
        {"a1.2.3.4b", "1.2.3.4"},
        {"1.2.3 then 4.5.6.7", "4.5.6.7"},
        {"no address", std::nullopt},
        {"", std::nullopt},
        {"1.2.3.", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(extractIPv4(text), expected) << text;
    }
}

TEST(NetworkLink, PeerAddressFromEndpoint) {
    using K = LinkEndpoint::Kind;
    // Names and service descriptions are searched for an address inside their text, so
    // "host-10.1.2.3.local" gives 10.1.2.3. An IPv6 host counts only when it carries an IPv4
    // address in mapped form.
    const std::pair<std::optional<LinkEndpoint>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {LinkEndpoint{K::ipv4Host, "192.168.1.20"}, "192.168.1.20"},
        {LinkEndpoint{K::ipv6Host, "::ffff:10.0.0.4"}, "10.0.0.4"},
        {LinkEndpoint{K::ipv6Host, "fe80::1%en0"}, std::nullopt},
        {LinkEndpoint{K::nameHost, "host-10.1.2.3.local"}, "10.1.2.3"},
        {LinkEndpoint{K::other, "service Friday _velvane._udp. local."}, std::nullopt},
        {LinkEndpoint{K::other, "service 10.0.0.9 party _velvane._udp. local."}, "10.0.0.9"},
    };
    for (const auto& [endpoint, expected] : cases) {
        EXPECT_EQ(peerIPv4(endpoint), expected);
    }
}

}  // namespace
}  // namespace velvane::network
