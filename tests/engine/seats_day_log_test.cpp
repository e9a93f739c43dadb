// What DJs leave in the host's day log and connection log, against the real engine and network
// core on loopback and virtual time: the lines of one address that makes up DJ ids, and the
// lines of a DJ seat's start and end.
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

    // A DJ said hello from its own socket and was approved onto `channel` (none: the first
    // free one).
    ScriptedDJ seated(const std::string& name, std::optional<VelvaneChannel> channel) {
        auto booth = seats::dj(f, name);
        EXPECT_TRUE(f.waitUntil([&] { return pending(booth.id()); }));
        f.onMain([&](HostEngine& e) { e.seats().approveDJ(booth.id(), channel); });
        auto decision = booth.decision(f);
        EXPECT_TRUE(decision && decision->status == 1);
        return booth;
    }
    // Sends frames first..last, 20 ms of virtual time apart, each relayed before the next.
    void play(ScriptedDJ& booth, std::uint32_t first, std::uint32_t last) {
        for (auto seq = first; seq <= last; ++seq) {
            booth.sendFrame(seq, opus.next());
            drain(booth.peer());
            f.advance(20ms);
        }
    }
    [[nodiscard]] bool streaming(VelvaneChannel c) {
        return f.state().channels.channels[protocol::rawValue(c)].isStreaming;
    }
    // The day log's channel and seat lines, from line `from` on.
    [[nodiscard]] std::vector<std::string> seatAndChannelLines(std::size_t from) {
        std::vector<std::string> out;
        const auto lines = f.logLines();
        for (auto i = from; i < lines.size(); ++i) {
            if (lines[i].rfind("channel st", 0) == 0 || lines[i].rfind("dj seat ", 0) == 0) out.push_back(lines[i]);
        }
        return out;
    }
    [[nodiscard]] std::size_t firstAudioEntries() {
        const auto log = f.state().logs.connectionLog;
        return static_cast<std::size_t>(std::count_if(log.lines.begin(), log.lines.end(), [](const auto& line) {
            return line.stage == network::ConnectionLogStage::firstAudio;
        }));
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

// The host plays the Sync Check on red; a DJ approved onto the first free channel gets red,
// plays, and the host takes red back: each step is a line naming the source as it was.
TEST_F(SeatsDayLog, ASeatsStartAndTakeBackNameTheDJAndTheSourceTheChannelHad) {
    f.onMain([](HostEngine& e) {
        e.channels().setSource(protocol::VelvaneAudioSource::syncCheck(), VelvaneChannel::red);
        e.channels().startChannel(VelvaneChannel::red);
    });
    const auto from = f.logLines().size();
    auto booth = seated("Night\tOwl", std::nullopt);
    const auto id = booth.id().upperText();
    play(booth, 1, 5);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::red); }));
    f.onMain([](HostEngine& e) { e.seats().takeChannelBack(VelvaneChannel::red, true); });
    EXPECT_EQ(seatAndChannelLines(from),
              (std::vector<std::string>{
                  "channel stop channel=RED source=Sync Check reason=given to a DJ",
                  "dj seat start channel=RED dj=" + id + " name=Night Owl reason=approved",
                  "channel start channel=RED source=Night Owl",
                  "dj seat end channel=RED dj=" + id + " name=Night Owl reason=takenBack",
                  "channel stop channel=RED source=Night Owl reason=taken back from the DJ",
                  "channel start channel=RED source=Sync Check",
              }));
}

// A DJ playing on red moves to blue, plays on and is still there when the party ends.
TEST_F(SeatsDayLog, AMoveAndThePartysEndNameTheDJ) {
    auto booth = seated("Booth", VelvaneChannel::red);
    const auto id = booth.id().upperText();
    play(booth, 1, 3);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::red); }));
    const auto from = f.logLines().size();
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(booth.id(), VelvaneChannel::blue); });
    ASSERT_TRUE(booth.decision(f));
    play(booth, 4, 6);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::blue); }));
    f.onMain([](HostEngine& e) { e.endParty(); });
    EXPECT_EQ(seatAndChannelLines(from),
              (std::vector<std::string>{
                  "dj seat move channel=BLUE from=RED dj=" + id + " name=Booth reason=moved",
                  "channel stop channel=RED source=Booth reason=the DJ moved to BLUE",
                  "channel start channel=BLUE source=Booth",
                  "dj seat end channel=BLUE dj=" + id + " name=Booth reason=partyEnded",
                  "channel stop channel=BLUE source=Booth reason=party ended",
              }));
}

// The seat's ends that the host user does not choose: the DJ leaves, or goes unheard.
TEST_F(SeatsDayLog, ADJThatLeavesOrGoesUnheardEndsItsSeatInTheLog) {
    auto leaving = seated("Leaver", VelvaneChannel::green);
    play(leaving, 1, 3);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
    leaving.peer().send(VelvaneMessage::DJLeave{leaving.id()});
    drain(leaving.peer());
    EXPECT_EQ(f.countLog("dj seat end channel=GREEN dj=" + leaving.id().upperText() + " name=Leaver reason=left"), 1u);
    EXPECT_EQ(f.countLog("channel stop channel=GREEN source=Leaver reason=the DJ left"), 1u);

    auto quiet = seated("Quiet", VelvaneChannel::blue);
    f.advance(6s);
    f.runDue();
    EXPECT_EQ(f.countLog("dj seat end channel=BLUE dj=" + quiet.id().upperText() + " name=Quiet reason=unheard"), 1u);
    // It never played: no channel stop.
    EXPECT_EQ(f.countLog("channel stop channel=BLUE"), 0u);
}

// The DJ's audio drops twice (a stall, then a pause) within one seat: the connection log shows
// its first audio once, as the network core logs it; a new seat shows it again.
TEST_F(SeatsDayLog, FirstAudioIsShownOncePerSeat) {
    auto booth = seated("Booth", VelvaneChannel::green);
    const auto id = booth.id().upperText();
    play(booth, 1, 5);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
    f.advance(1s);  // the watchdog drops the DJ
    f.runDue();
    ASSERT_FALSE(streaming(VelvaneChannel::green));
    play(booth, 6, 10);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
    booth.control(protocol::DJControlKind::pause, 255, 1);
    drain(booth.peer());
    f.advance(1s);
    booth.control(protocol::DJControlKind::pause, 255, 0);
    play(booth, 11, 15);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
    EXPECT_EQ(firstAudioEntries(), 1u);
    EXPECT_EQ(f.countLog("conn host firstAudio dj=" + id + " channel=GREEN seq=1"), 1u);
    EXPECT_EQ(f.countLog("conn host firstAudio dj=" + id + " channel=GREEN"), 1u);
    EXPECT_EQ(f.countLog("channel start channel=GREEN source=Booth"), 1u);

    // Taken back and seated again: a new seat.
    f.onMain([](HostEngine& e) { e.seats().takeChannelBack(VelvaneChannel::green, false); });
    booth.hello("Booth");
    ASSERT_TRUE(f.waitUntil([&] { return pending(booth.id()); }));
    f.onMain([&](HostEngine& e) { e.seats().approveDJ(booth.id(), VelvaneChannel::green); });
    play(booth, 16, 18);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
    EXPECT_EQ(firstAudioEntries(), 2u);
    EXPECT_EQ(f.countLog("conn host firstAudio dj=" + id + " channel=GREEN seq=1"), 2u);
}

}  // namespace
}  // namespace velvane::engine
