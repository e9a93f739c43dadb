// What DJs leave in the host's day log, against the real engine and network core on loopback
// and virtual time: the lines of one address that makes up DJ ids.
#include "engine/helpers/seats_dj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::Uuid;
using protocol::VelvaneMessage;
using testing::EngineFixture;
using testing::seats::ScriptedDJ;
namespace seats = testing::seats;

// The count a line carries (0 when it carries none).
std::uint64_t suppressedOf(const std::string& line) {
    const auto at = line.rfind(" suppressed=");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 12));
}

class SeatsDayLog : public ::testing::Test {
protected:
    void SetUp() override {
        f.prepare();
        f.startParty("Roof");
    }
    // The day-log lines that mention any of `ids`.
    [[nodiscard]] std::vector<std::string> linesAbout(const std::set<Uuid>& ids) {
        std::vector<std::string> out;
        for (const auto& line : f.logLines()) {
            if (std::any_of(ids.begin(), ids.end(),
                            [&](const Uuid& id) { return line.find(id.upperText()) != std::string::npos; })) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Waits until the core has dispatched everything `peer` sent before: it answers a sync
    // request at once, in order; then the engine's main queue runs what the core posted.
    void drain(network::testing::ScriptedPeer& peer) {
        peer.syncRequest(7);
        ASSERT_TRUE(peer.receiveKind<VelvaneMessage::SyncReply>(5s, f.pump()));
        f.runDue();
    }
    [[nodiscard]] bool pending(const Uuid& id) {
        const auto s = f.state();
        return std::any_of(s.djs.pendingDJs.begin(), s.djs.pendingDJs.end(),
                           [&](const dj::RemoteDJInfo& i) { return i.id == id; });
    }

    EngineFixture f;
    seats::OpusFrames opus;
};

// One socket says hello with a new DJ id and leaves again, 500 times a second for 10 s, while a
// DJ on another socket asks, is seated, plays and leaves: the made-up ids write a few lines a
// second in all, whose counts stand for the hellos and leaves held back; every line of the
// other DJ is written.
TEST_F(SeatsDayLog, OneAddressMakingUpDJIdsWritesAFewLinesASecond) {
    auto flooder = f.guest();
    ScriptedDJ booth(f.guest());
    std::set<Uuid> made;
    std::size_t boothHellos = 0;
    for (int tick = 0; tick < 100; ++tick) {  // 100 ms each
        for (int i = 0; i < 50; ++i) {
            const auto id = Uuid::random();
            made.insert(id);
            flooder->send(VelvaneMessage::DJHello{id, "Flood"});
            flooder->send(VelvaneMessage::DJLeave{id});
        }
        if (tick < 20 && tick % 5 == 0) {  // asking: a hello every half second
            booth.hello("Booth");
            boothHellos += 1;
        }
        drain(*flooder);
        drain(booth.peer());
        if (tick == 20) {
            ASSERT_TRUE(pending(booth.id()));
            f.onMain([&](HostEngine& e) { e.seats().approveDJ(booth.id(), VelvaneChannel::red); });
            auto decision = booth.decision(f);
            ASSERT_TRUE(decision && decision->status == 1);
        }
        if (tick >= 30 && tick < 40) booth.sendFrame(static_cast<std::uint32_t>(tick - 29), opus.next());
        if (tick == 80) booth.peer().send(VelvaneMessage::DJLeave{booth.id()});
        f.advance(100ms);
    }
    drain(*flooder);
    drain(booth.peer());

    const auto flood = linesAbout(made);
    std::size_t bytes = 0;
    std::uint64_t hellosCounted = 0, leavesCounted = 0;
    for (const auto& line : flood) {
        bytes += line.size() + 1;
        if (line.rfind("conn host request djHello ", 0) == 0) hellosCounted += 1 + suppressedOf(line);
        if (line.rfind("djLeave ", 0) == 0) leavesCounted += 1 + suppressedOf(line);
    }
    // Four kinds of line (the core's request and leave, the engine's hello and request), each
    // a burst of three and then one a second.
    EXPECT_LE(flood.size(), 4u * (3u + 10u)) << flood.size() << " lines, " << bytes << " bytes";
    EXPECT_LT(bytes, 8000u);
    // Every hello and leave up to the last line of its kind is counted; the last second's wait.
    EXPECT_GE(hellosCounted, 4500u);
    EXPECT_LE(hellosCounted, 5000u);
    EXPECT_GE(leavesCounted, 4500u);
    EXPECT_LE(leavesCounted, 5000u);

    // The other DJ: a line a second of each kind while it asked (the repeat counted), its
    // approval, its first audio and its leave.
    const auto id = booth.id().upperText();
    EXPECT_EQ(f.countLog("dj hello id=" + id + " name=Booth"), 2u);
    EXPECT_EQ(f.countLog("dj hello id=" + id + " name=Booth suppressed=1"), 1u);
    EXPECT_EQ(f.countLog("conn host request received name=\"Booth\" dj=" + id), 2u);
    EXPECT_EQ(f.countLog("conn host request djHello dj=" + id + " name=Booth endpoint="), 2u);
    EXPECT_EQ(boothHellos, 4u);
    EXPECT_EQ(f.countLog("dj approve id=" + id + " channel=RED"), 1u);
    EXPECT_EQ(f.countLog("conn host firstAudio dj=" + id + " channel=RED seq=1"), 1u);
    EXPECT_EQ(f.countLog("djLeave dj=" + id), 1u);
}

}  // namespace
}  // namespace velvane::engine
