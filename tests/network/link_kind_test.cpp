// The kind of link that carries an address, read from a copy of /sys/class/net laid out as the
// kernel lays it out, and the chip's words for each kind.
#include "network/link_kind.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velvane::network {
namespace {

namespace fs = std::filesystem;

// Each interface is a folder named after it, and the other helpers start from `add` and put in the
// entries that set their kind apart. Those entries are empty, so their presence and names are all
// there is to read.
class LinkKinds : public ::testing::Test {
protected:
    // An interface of the given ARPHRD type; `device`: backed by hardware.
    fs::path add(const std::string& name, int type, bool device = false) {
        const auto dir = folder.path() / name;
        fs::create_directories(dir);
        std::ofstream(dir / "type") << type << "\n";
        if (device) fs::create_directories(dir / "device");
        return dir;
    }
    // Type and device are those of a wired card; the wireless folder alone makes it Wi-Fi.
    void wireless(const std::string& name) {
        fs::create_directories(add(name, 1, true) / "wireless");
    }
    // The ports are looked up by name in the same folder, and the bridge takes its kind from them;
    // with none it counts as a virtual network.
    void bridge(const std::string& name, std::initializer_list<const char*> ports) {
        const auto dir = add(name, 1);
        fs::create_directories(dir / "bridge");
        fs::create_directories(dir / "brif");
        for (const char* port : ports) std::ofstream(dir / "brif" / port).flush();
    }
    // The interface underneath is named by the entry itself, after `lower_`.
    void above(const std::string& name, const std::string& lower) {
        std::ofstream(add(name, 1) / ("lower_" + lower)).flush();
    }

    platform::testing::TempFolder folder;
};

TEST_F(LinkKinds, EachInterfaceIsNamedByWhatCarriesIt) {
    wireless("wlp2s0");
    add("enp3s0", 1, true);
    add("lo", 772);
    add("wg0", 65534);
    // Same type as enp3s0 but no device folder, which is what makes it virtual.
    add("veth1a2b", 1);
    // One port is wired and one virtual: the wired one decides.
    bridge("br0", {"enp3s0", "veth1a2b"});
    bridge("br-wifi", {"wlp2s0"});
    bridge("docker0", {});
    above("enp3s0.10", "enp3s0");
    // Takes two steps to resolve: macvlan0 stands on br0, and br0 has the wired port enp3s0.
    above("macvlan0", "br0");
    add("ppp0", 512);
    fs::create_directories(folder.path() / "broken");  // no type file

    // An empty name would otherwise mean the folder itself, and .. its parent; neither names an
    // interface, so the answer is unknown, as for the absent eth9.
    const std::pair<const char*, LinkKind> cases[] = {
        {"wlp2s0", LinkKind::wifi},          {"enp3s0", LinkKind::wired},
        {"lo", LinkKind::loopback},          {"wg0", LinkKind::tunnel},
        {"veth1a2b", LinkKind::virtualNetwork}, {"br0", LinkKind::wired},
        {"br-wifi", LinkKind::wifi},         {"docker0", LinkKind::virtualNetwork},
        {"enp3s0.10", LinkKind::wired},      {"macvlan0", LinkKind::wired},
        {"ppp0", LinkKind::unknown},         {"broken", LinkKind::unknown},
        {"eth9", LinkKind::unknown},         {"", LinkKind::unknown},
        {"../lo", LinkKind::unknown},        {"..", LinkKind::unknown},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(interfaceLinkKind(folder.path(), name), kind) << name;
}

TEST_F(LinkKinds, AnAddressTakesTheKindOfItsInterfaceAndAnUpOneFirst) {
    wireless("wlan0");
    add("eth0", 1, true);
    std::vector<InterfaceAddress> interfaces = {
        {"192.168.1.20", 24, "wlan0", false, false},  // the same address on a Wi-Fi that is down
        {"192.168.1.20", 24, "eth0", false, true},
        {"10.0.0.7", 8, "wlan0", false, true},
    };
    // The first entry with this address is down and on Wi-Fi, so list order alone would give the
    // wrong kind.
    EXPECT_EQ(linkKindOfAddress("192.168.1.20", interfaces, folder.path()), LinkKind::wired);
    EXPECT_EQ(linkKindOfAddress("10.0.0.7", interfaces, folder.path()), LinkKind::wifi);
    EXPECT_EQ(linkKindOfAddress("172.16.0.1", interfaces, folder.path()), LinkKind::unknown);
    EXPECT_EQ(linkKindOfAddress(std::nullopt, interfaces, folder.path()), LinkKind::unknown);
    // With no up interface left for the address, a down one still answers, and the first listed is
    // wlan0.
    interfaces[1].upAndRunning = false;
    EXPECT_EQ(linkKindOfAddress("192.168.1.20", interfaces, folder.path()), LinkKind::wifi) << "the first of two down";
}

// The machine's own description: its loopback reads as such (every Linux machine has "lo").
TEST(LinkKindsOfThisMachine, TheLoopbackIsTheLoopback) {
    if (!fs::exists(fs::path(kSystemNetClassFolder) / "lo")) GTEST_SKIP() << "no /sys/class/net/lo here";
    EXPECT_EQ(interfaceLinkKind(kSystemNetClassFolder, "lo"), LinkKind::loopback);
    EXPECT_EQ(linkKindOfAddress("127.0.0.1", {{"127.0.0.1", 8, "lo", true, true}}), LinkKind::loopback);
}

// Only Wi-Fi shows its network's name; every other link shows its word and the address.
TEST(LinkText, TheLinkNamesTheChip) {
    const std::string dot = " \xC2\xB7 ";
    struct Case {
        LinkKind link;
        std::optional<std::string> ssid;
        std::optional<std::string> local;
        std::string expected;
    };
    // A network name set on a wired link is ignored, and a missing address also drops the
    // separator before it.
    const Case cases[] = {
        {LinkKind::wifi, "Home", "192.168.1.5", "Home" + dot + "OK"},
        {LinkKind::wifi, std::nullopt, "192.168.1.5", "Wi-Fi" + dot + "OK" + dot + "192.168.1.5"},
        {LinkKind::wired, std::nullopt, "192.168.1.5", "Wired" + dot + "OK" + dot + "192.168.1.5"},
        {LinkKind::wired, "Home", "192.168.1.5", "Wired" + dot + "OK" + dot + "192.168.1.5"},
        {LinkKind::wired, std::nullopt, std::nullopt, "Wired" + dot + "OK"},
        {LinkKind::tunnel, std::nullopt, "10.8.0.2", "VPN" + dot + "OK" + dot + "10.8.0.2"},
        {LinkKind::virtualNetwork, std::nullopt, "169.254.1.2", "Virtual network" + dot + "OK" + dot + "169.254.1.2"},
        {LinkKind::loopback, std::nullopt, "127.0.0.2", "Loopback" + dot + "OK" + dot + "127.0.0.2"},
        {LinkKind::unknown, std::nullopt, "192.168.1.5", "Network" + dot + "OK" + dot + "192.168.1.5"},
    };
    for (const auto& c : cases) {
        // A new display for each case: the fields not set here keep their defaults, which is where
        // OK comes from.
        NetworkLinkDisplay display;
        display.link = c.link;
        display.ssid = c.ssid;
        display.localIPv4 = c.local;
        EXPECT_EQ(display.linkText(), c.expected);
    }
    NetworkLinkDisplay a;
    NetworkLinkDisplay b;
    // Both are equal until the link is set, so this fails if the comparison leaves it out.
    b.link = LinkKind::wired;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velvane::network
