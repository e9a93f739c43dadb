// The fuzz target's seed corpus must hold one valid datagram of each kind, so every message
// reader starts from a real input.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "protocol/velvane_message.h"

namespace velvane::protocol {
namespace {

TEST(FuzzSeedCorpus, HoldsOneValidDatagramOfEachKind) {
    const std::filesystem::path dir = VELVANE_PROTOCOL_FUZZ_CORPUS;
    std::multiset<std::uint8_t> kinds;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto decoded = VelvaneMessage::decodeOne(bytes);
        ASSERT_TRUE(decoded) << entry.path();
        EXPECT_EQ(decoded->bytesUsed, bytes.size()) << entry.path();
        kinds.insert(rawValue(decoded->message.messageType()));
    }
    for (std::uint8_t code = kFirstMessageTypeCode; code <= kLastMessageTypeCode; ++code) {
        EXPECT_EQ(kinds.count(code), 1u) << "type code " << int(code);
    }
}

}  // namespace
}  // namespace velvane::protocol
