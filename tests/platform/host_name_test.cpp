/*
 * Covers two layers: prettyHostName parses machine-info text from a stream and gives nullopt when
 * it holds no usable name, and computerName takes the path of such a file and falls back on the
 * system's host name in that case or when the file is missing.
 */
#include "platform/host_name.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/helpers/temp_folder.h"

namespace velvane::platform {
namespace {

TEST(HostName, PrettyHostNameOfMachineInfoText) {
    // Quotes come off only in pairs, so a half-quoted value keeps its opening mark.
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME=\"Kai's Laptop\"\nDEPLOYMENT=home\n", "Kai's Laptop"},
        {"PRETTY_HOSTNAME='Booth 2'", "Booth 2"},
        {"PRETTY_HOSTNAME=\"half-quoted", "\"half-quoted"},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"PRETTY_HOSTNAME=   \n", std::nullopt},  // blank: the host name instead
        {"# PRETTY_HOSTNAME=Commented\n", std::nullopt},
        {"CHASSIS=desktop\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        EXPECT_EQ(prettyHostName(text), c.expected) << c.text;
    }
}

TEST(HostName, ComputerNameTakesThePrettyNameElseTheHostName) {
    testing::TempFolder folder;
    const auto info = folder.path() / "machine-info";
    std::ofstream(info) << "PRETTY_HOSTNAME=\"Kai's Laptop\"\n";
    EXPECT_EQ(computerName(info), "Kai's Laptop");

    // The array starts zeroed and its last byte is withheld from gethostname, so the text is
    // terminated even if the name is cut.
    std::array<char, 256> host{};
    ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
    std::ofstream(info) << "PRETTY_HOSTNAME=\n";
    EXPECT_EQ(computerName(info), host.data());
    EXPECT_EQ(computerName(folder.path() / "missing"), host.data());
}

}  // namespace
}  // namespace velvane::platform
