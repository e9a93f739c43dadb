// The host user's seat operations and the DJ message handlers on the engine's main queue, on
// virtual time: refusals, replacements, moves, swaps, captions, control requests and names.
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/seats_dj.h"

#include <gtest/gtest.h>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::DJControlKind;
using protocol::Uuid;
using testing::EngineFixture;

// Calls the seat operations and the DJ message handlers directly on the main queue, with no
// network in between. The lambdas write to and read from locals by reference, so each onMain call
// has to finish before it returns, and a test can check the state on the next line.
class SeatOps : public ::testing::Test {
protected:
    // The engine takes its options when f is built, so a derived fixture hands them in through
    // this constructor. The default lets a plain TEST_F build the fixture without arguments.
    explicit SeatOps(EngineFixture::Options options = {}) : f(std::move(options)) {
        f.prepare();
        f.startParty("Roof");
    }
    // Each call makes up a new id and so a new DJ. To repeat a hello of the same DJ, a test calls
    // handleDJHello itself with the id returned here.
    Uuid hello(const std::string& name) {
        const auto id = Uuid::random();
        f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJHello(id, name, senderOf(id)); });
        return id;
    }
    // Each DJ says hello from an address of its own.
    static network::PeerKey senderOf(const Uuid& id) {
        network::PeerKey key;
        // Copies all 16 bytes of the id, so key.address must have room for them. The same id gives
        // the same address again, so a repeated hello comes from its first sender.
        std::copy(id.bytes().begin(), id.bytes().end(), key.address);
        return key;
    }
    // Hello and approval in one step. Approving onto a held channel removes its DJ, so tests that
    // want several seated DJs must give each a different channel.
    Uuid seat(const std::string& name, VelvaneChannel channel) {
        const auto id = hello(name);
        f.onMain([&](HostEngine& e) { e.seats().approveDJ(id, channel); });
        return id;
    }
    // Empty once the DJ is in neither a seat nor the waiting list. Tests use the arrow on the
    // result only where the DJ has to be there.
    std::optional<dj::RemoteDJInfo> find(const Uuid& id) {
        return f.read([&](HostEngine& e) { return e.seats().djSeats().find(id); });
    }
    // Builds the wire message by hand, so a test can also send values a handler has to ignore.
    // Callers pass 255 as the channel when the control is not about one.
    void control(const Uuid& id, DJControlKind kind, std::uint8_t channel, std::uint8_t flag, std::string text = {}) {
        protocol::DJControlWire wire{id, static_cast<std::uint8_t>(kind), channel, flag, std::move(text)};
        f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJControl(wire); });
    }
    // Tells a channel without a caption entry, which gives nullopt, from one whose caption is an
    // empty string.
    std::optional<std::string> caption(VelvaneChannel c) {
        auto captions = f.state().channels.channelCaptions;
        auto it = captions.find(c);
        return it == captions.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    EngineFixture f;
};

TEST_F(SeatOps, AssigningAPendingDJToAnOccupiedChannelIsRefused) {
    const auto held = seat("Holder", VelvaneChannel::green);
    const auto waiting = hello("Waiting");
    // The waiting DJ has no seat to give in exchange, so this is refused outright where a seated
    // DJ would get a swap proposal.
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(waiting, VelvaneChannel::green); });
    EXPECT_EQ(f.state().status.lastError, "That channel already has a DJ.");
    EXPECT_EQ(find(waiting)->status, dj::DJLinkStatus::pending);
    EXPECT_EQ(find(held)->channel, VelvaneChannel::green);
    EXPECT_FALSE(f.state().djs.pendingDJSwap);

    // A permitted assignment clears the error.
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(waiting, VelvaneChannel::blue); });
    EXPECT_FALSE(f.state().status.lastError);
    EXPECT_EQ(find(waiting)->channel, VelvaneChannel::blue);
}

TEST_F(SeatOps, ApprovingOntoAHeldPreferredChannelReplacesItsDJ) {
    const auto old = seat("Old", VelvaneChannel::red);
    const auto fresh = hello("Fresh");
    // Approving with a preferred channel is stronger than assigning: the DJ who holds red loses
    // the seat and leaves the roster, with no swap and no refusal.
    f.onMain([&](HostEngine& e) { e.seats().approveDJ(fresh, VelvaneChannel::red); });
    EXPECT_FALSE(find(old));
    EXPECT_EQ(find(fresh)->channel, VelvaneChannel::red);
    const auto remote = f.state().djs.remoteDJs;
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0].id, fresh);
}

TEST_F(SeatOps, ApprovingAnUnknownDJDeniesItWithoutAnError) {
    f.onMain([](HostEngine& e) { e.seats().approveDJ(Uuid::random(), std::nullopt); });
    EXPECT_FALSE(f.state().status.lastError);
    // The id is random, so only the front of the line is matched. The denial shows in the log,
    // while the host user sees no error.
    EXPECT_EQ(f.countLog("conn host approval denied dj="), 1u);
}

TEST_F(SeatOps, ApprovingOntoTheHostsOwnStreamStopsItAndKeepsItsSource) {
    // Puts green into the streaming state by hand, with a source that must outlast the takeover.
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[1].source = protocol::VelvaneAudioSource::chosenFile();
            s.channels.channels[1].isStreaming = true;
        });
        // The edit above changes only the published state. Publishing the snapshot passes it on to
        // the audio side, whose live mask the last check reads.
        e.channels().publishAudioSnapshot({}, false);
    });
    const auto dj = hello("Booth");
    f.onMain([&](HostEngine& e) { e.seats().approveDJ(dj, VelvaneChannel::green); });
    const auto green = f.state().channels.channels[1];
    EXPECT_FALSE(green.isStreaming);
    // The takeover ends the stream but leaves the host's choice of source on the channel.
    EXPECT_EQ(green.source, protocol::VelvaneAudioSource::chosenFile());
    EXPECT_EQ(f.read([](HostEngine& e) { return e.shared().audio.liveMask(); }), 0);
}

// Guests on a channel a DJ takes over hear the DJ: they are no longer told the Sync Check
// plays there, and are told again once the host takes the channel back.
TEST_F(SeatOps, ADJsChannelIsNotAnnouncedAsTheSyncChecks) {
    f.onMain([](HostEngine& e) {
        e.channels().setSource(protocol::VelvaneAudioSource::syncCheck(), VelvaneChannel::green);
        e.channels().startChannel(VelvaneChannel::green);
    });
    // Asks the engine anew at each call, so the same expression shows the announcement before,
    // during and after the DJ's stay.
    auto grid = [&] { return f.read([](HostEngine& e) { return e.channels().syncCheckStateWire(); }); };
    EXPECT_EQ(grid().channel, 1);
    EXPECT_EQ(grid().streaming, 1);
    const auto dj = hello("Booth");
    f.onMain([&](HostEngine& e) { e.seats().approveDJ(dj, VelvaneChannel::green); });
    // 255 stands for no channel here as well: nothing is announced while the DJ holds green.
    EXPECT_EQ(grid(), (protocol::SyncCheckStateWire{255, 0, 0, 60, 0}));
    f.onMain([](HostEngine& e) { e.seats().takeChannelBack(VelvaneChannel::green, true); });
    EXPECT_EQ(grid().channel, 1);
    EXPECT_EQ(grid().streaming, 1);
}

TEST_F(SeatOps, AMoveTakesTheCaptionAlongAndASwapTakesEachDJsNowPlaying) {
    const auto a = seat("Alpha", VelvaneChannel::red);
    control(a, DJControlKind::nowPlaying, 255, 0, "Alpha's set");
    EXPECT_EQ(caption(VelvaneChannel::red), "Alpha's set");
    // Blue is free, so the move happens at once without a proposal, and the caption entry moves
    // from red to blue.
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(a, VelvaneChannel::blue); });
    EXPECT_EQ(find(a)->channel, VelvaneChannel::blue);
    EXPECT_FALSE(caption(VelvaneChannel::red));
    EXPECT_EQ(caption(VelvaneChannel::blue), "Alpha's set");

    const auto b = seat("Bravo", VelvaneChannel::green);
    control(b, DJControlKind::nowPlaying, 255, 0, "Bravo's set");
    control(b, DJControlKind::acceptingRequests, 255, 1);
    // Each channel has the bit 1 << channel. Bravo accepts requests on green, channel 1, which
    // gives 2. After the swap Bravo sits on blue, channel 2, which gives 4, and green's bit is
    // clear because Alpha never said it accepts requests.
    EXPECT_EQ(f.state().party.requestAcceptMask, 2);
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(a, VelvaneChannel::green); });
    EXPECT_EQ(find(a)->channel, VelvaneChannel::blue);  // only proposed
    f.onMain([](HostEngine& e) { e.seats().confirmDJSwap(); });
    EXPECT_EQ(find(a)->channel, VelvaneChannel::green);
    EXPECT_EQ(find(b)->channel, VelvaneChannel::blue);
    EXPECT_EQ(caption(VelvaneChannel::green), "Alpha's set");
    EXPECT_EQ(caption(VelvaneChannel::blue), "Bravo's set");
    // The request bits follow the DJs.
    EXPECT_EQ(f.state().party.requestAcceptMask, 4);
}

TEST_F(SeatOps, ConfirmingASwapAfterTheOccupantLeftMovesTheDJ) {
    const auto a = seat("Alpha", VelvaneChannel::red);
    const auto b = seat("Bravo", VelvaneChannel::green);
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(a, VelvaneChannel::green); });
    ASSERT_TRUE(f.state().djs.pendingDJSwap);
    // The occupant leaves between the proposal and its confirmation.
    f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJLeave(b); });
    // The proposal must outlive Bravo's leaving for this to do anything. With green now empty,
    // confirming turns into a plain move of Alpha.
    f.onMain([](HostEngine& e) { e.seats().confirmDJSwap(); });
    EXPECT_EQ(find(a)->channel, VelvaneChannel::green);
    EXPECT_FALSE(f.state().status.lastError);
}

TEST_F(SeatOps, CancellingASwapLeavesBothDJsWhereTheyWereAndCannotBeConfirmedLater) {
    const auto ana = seat("Ana", VelvaneChannel::red);
    const auto ben = seat("Ben", VelvaneChannel::blue);
    // Only proposes, since Ben holds blue. Cancelling drops the proposal, and the seats checked
    // below are those from before it.
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(ana, VelvaneChannel::blue); });
    const auto proposal = f.state().djs.pendingDJSwap;
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->prompt(), "Swap Ana and Ben between Red and Blue?");

    f.onMain([](HostEngine& e) { e.seats().cancelDJSwap(); });
    EXPECT_FALSE(f.state().djs.pendingDJSwap);
    EXPECT_EQ(find(ana)->channel, VelvaneChannel::red);
    EXPECT_EQ(find(ben)->channel, VelvaneChannel::blue);
    EXPECT_FALSE(f.state().status.lastError);

    // Nothing is left to confirm, and a second cancel is harmless.
    f.onMain([](HostEngine& e) {
        e.seats().confirmDJSwap();
        e.seats().cancelDJSwap();
    });
    EXPECT_EQ(find(ana)->channel, VelvaneChannel::red);
    EXPECT_EQ(find(ben)->channel, VelvaneChannel::blue);
}

TEST_F(SeatOps, ReassignmentFailuresSayWhy) {
    const auto gone = Uuid::random();
    // This id was never in the roster, so the host user gets the general message. The second half
    // uses a known DJ whose target channel is held, which gives the message about channels.
    f.onMain([&](HostEngine& e) { e.seats().reassignDJ(gone, VelvaneChannel::green); });
    EXPECT_EQ(f.state().status.lastError, "Could not reassign that DJ.");
    seat("Holder", VelvaneChannel::green);
    const auto waiting = hello("Waiting");
    f.onMain([&](HostEngine& e) { e.seats().reassignDJ(waiting, VelvaneChannel::green); });
    EXPECT_EQ(f.state().status.lastError, "Could not reassign — no free channel.");
}

TEST_F(SeatOps, AssignableDJsArePendingOnesAndThoseOfOtherChannels) {
    seat("Carol", VelvaneChannel::red);
    seat("alice", VelvaneChannel::green);
    hello("Bob");
    const auto names = f.read([](HostEngine& e) {
        std::vector<std::string> out;
        // Carol is left out because she already sits on the channel asked about. The order ignores
        // case: by byte value "Bob" would come before "alice".
        for (const auto& info : e.seats().assignableDJs(VelvaneChannel::red)) out.push_back(info.name);
        return out;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "Bob"}));
}

TEST_F(SeatOps, DeniedAndRemovedDJsLeaveTheRoster) {
    const auto pending = hello("Pending");
    // Denying a waiting DJ removes it from the roster at once, and the log gives the host's own
    // decision as the reason.
    f.onMain([&](HostEngine& e) { e.seats().denyDJ(pending); });
    EXPECT_FALSE(find(pending));
    EXPECT_EQ(f.countLog("conn host approval denied dj=" + pending.upperText() + " reason=hostDenied"), 1u);

    const auto seated = seat("Seated", VelvaneChannel::blue);
    control(seated, DJControlKind::nowPlaying, 255, 0, "Song");
    // removeDJ takes the DJ's roster entry, not its id, so the entry is looked up first and must
    // exist. The caption goes along with the seat.
    f.onMain([&](HostEngine& e) { e.seats().removeDJ(*e.seats().djSeats().find(seated), dj::DJDecisionReason::hostDenied); });
    EXPECT_FALSE(find(seated));
    EXPECT_FALSE(caption(VelvaneChannel::blue));
    EXPECT_TRUE(f.state().djs.remoteDJs.empty());
}

TEST_F(SeatOps, ControlRequests) {
    const auto waiting = hello("Waiting");
    // A channel above 2 is ignored after the touch.
    control(waiting, DJControlKind::requestChannel, 255, 0);
    EXPECT_FALSE(find(waiting)->requestedChannel);
    // An unseated DJ's accepting flag changes no channel's bit.
    control(waiting, DJControlKind::acceptingRequests, 255, 1);
    // The flag is kept with the DJ itself even while there is no channel whose bit it could set.
    EXPECT_TRUE(find(waiting)->acceptingRequests);
    EXPECT_EQ(f.state().party.requestAcceptMask, 0);

    const auto dj = seat("Booth", VelvaneChannel::red);
    // The request only records the channel wanted, 2 for blue. The seat changes when the host
    // approves it, and that also clears the request.
    control(dj, DJControlKind::requestChannel, 2, 0);
    EXPECT_EQ(find(dj)->requestedChannel, VelvaneChannel::blue);
    f.onMain([&](HostEngine& e) { e.seats().approveChannelRequest(dj); });
    EXPECT_EQ(find(dj)->channel, VelvaneChannel::blue);
    EXPECT_FALSE(find(dj)->requestedChannel);

    // Now playing: at most 48 bytes, no character split.
    std::string longText;
    // Twenty groups of 3 bytes make 60, over the limit. 48 bytes are exactly 16 groups, so the cut
    // falls between two characters and nothing more has to go.
    for (int i = 0; i < 20; ++i) longText += "é.";  // 3 bytes each
    control(dj, DJControlKind::nowPlaying, 255, 0, longText);
    const auto shown = caption(VelvaneChannel::blue);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), 48u);
    EXPECT_EQ(*shown, longText.substr(0, 48));
}

TEST_F(SeatOps, APauseStopsTheChannelAtOnce) {
    const auto dj = seat("Booth", VelvaneChannel::red);
    f.onMain([&](HostEngine& e) {
        protocol::VelvaneAudioFrame frame;
        frame.codec = 0;
        frame.sequence = 1;
        frame.pcm.assign(3840, 0);
        // The frame is relayed on the audio queue, after this lambda has returned. It is therefore
        // captured by copy, while the engine outlives the task and is captured by reference.
        e.queues().audio.post([&e, dj, frame] { EngineTestAccess::relayDJFrame(e, dj, frame); });
    });
    // The streaming flag follows only after the audio queue has handled the frame, so this has to
    // wait.
    ASSERT_TRUE(f.waitUntil([&] { return f.state().channels.channels[0].isStreaming; }));
    control(dj, DJControlKind::pause, 255, 1);
    // Checked straight after the control, without waiting or advancing the clock: the pause itself
    // has to clear the flag.
    EXPECT_FALSE(f.state().channels.channels[0].isStreaming);
    EXPECT_TRUE(find(dj)->sendPaused);
}

// A DJ frame whose slot passed is dropped; the channel's send metrics count it like the host's
// own channels' drops.
TEST_F(SeatOps, ADJFrameWhoseSlotPassedIsCountedInTheChannelsMetrics) {
    const auto dj = seat("Booth", VelvaneChannel::green);
    // Posts one frame to the audio queue and runs what is due, so the frame is handled at the
    // current virtual time, before a test moves the clock.
    const auto relay = [&](std::uint32_t seq) {
        protocol::VelvaneAudioFrame frame;
        frame.codec = 0;
        frame.sequence = seq;
        frame.pcm.assign(3840, 0);
        f.onMain([&](HostEngine& e) {
            e.queues().audio.post([&e, dj, frame] { EngineTestAccess::relayDJFrame(e, dj, frame); });
        });
        f.runDue();
    };
    relay(1);
    f.advance(40ms);
    relay(3);           // 2 is on its way
    f.advance(800ms);   // and comes after its slot (750 ms after 1's, plus 20 ms) passed
    // The clock now stands at 40 + 800 = 840 ms after frame 1, and the slot of frame 2 was at 750
    // + 20 = 770 ms, so the frame comes 70 ms too late.
    relay(2);
    const auto metrics = f.read([](HostEngine& e) { return e.network()->metricsSnapshot(); });
    // The arrays are indexed by channel, so the one drop is green's, in the middle.
    EXPECT_EQ(metrics.droppedFrames, (std::array<std::uint64_t, 3>{0, 1, 0}));
    // A late frame is dropped on its own and does not make the channel's timing start afresh.
    EXPECT_EQ(metrics.reanchors, (std::array<std::uint64_t, 3>{0, 0, 0}));
}

TEST_F(SeatOps, RelayedFramesFeedTheChannelsSpectrumAndOnlyOpusMakesADecoder) {
    const auto dj = seat("Booth", VelvaneChannel::green);
    const auto relay = [&](std::uint8_t codec, std::uint32_t seq, std::vector<std::uint8_t> payload) {
        protocol::VelvaneAudioFrame frame;
        frame.codec = codec;
        frame.sequence = seq;
        frame.pcm = std::move(payload);
        f.onMain([&](HostEngine& e) {
            e.queues().audio.post([&e, dj, frame] { EngineTestAccess::relayDJFrame(e, dj, frame); });
        });
        f.runDue();
    };
    // Counts the spectrum windows analysed so far on green. The tests below only ask that the
    // count grows, not by how much.
    const auto windows = [&] {
        return f.read([](HostEngine& e) { return e.channels().channelSpectrum(VelvaneChannel::green)->windowsAnalysed(); });
    };
    const auto hasDecoder = [&] {
        bool has = false;
        // The question is put on the audio queue, where the frames are relayed, and sync waits for
        // the answer, so `has` is written before it is returned.
        f.onMain([&](HostEngine& e) { e.queues().audio.sync([&] { has = EngineTestAccess::hasDJDecoder(e, VelvaneChannel::green); }); });
        return has;
    };
    const auto before = windows();
    // Codec 0 carries plain samples, which reach the spectrum without a decoder.
    relay(0, 1, std::vector<std::uint8_t>(3840, 0x10));
    EXPECT_GT(windows(), before);
    EXPECT_FALSE(hasDecoder());
    testing::seats::OpusFrames opus;
    const auto afterPCM = windows();
    // An Opus frame must be decoded before it can be analysed, so the first one on the channel
    // creates the decoder.
    relay(1, 2, opus.next());
    EXPECT_GT(windows(), afterPCM);
    EXPECT_TRUE(hasDecoder());
    // The DJ leaves: its channel's decoder goes with it.
    f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJLeave(dj); });
    // Lets the work queued by the leaving run before the audio queue is asked about the decoder.
    f.runDue();
    EXPECT_FALSE(hasDecoder());
}

TEST_F(SeatOps, RepeatedHellosKeepOneEntryWithTheLatestName) {
    const auto id = hello("First");
    // The same id keeps its one roster entry, and the newline in the new name becomes a space.
    f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJHello(id, "Second\nName", senderOf(id)); });
    const auto roster = f.read([](HostEngine& e) { return e.seats().djSeats().roster(); });
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster[0].name, "Second Name");
    // Within the same second the repeat is only counted, in the day log's next line of the DJ.
    EXPECT_EQ(f.countLog("dj hello id=" + id.upperText()), 1u);
    EXPECT_EQ(f.countLog("conn host request received name="), 1u);
}

// One DJ id says hello 500 times a second for 10 s: the day log gets a line a second of each
// kind for it, each counting the hellos it stands for, so the party's earlier lines stay in
// the file; a second DJ's first hello is logged at once.
TEST_F(SeatOps, AFloodOfHellosFromOneDJWritesALineASecondOfEachKind) {
    // The first hello is logged at once and opens the first second. The loop adds 1000 ticks of 5
    // hellos, 5000 in 10 s, which makes 5001 in all.
    const auto id = hello("Flood");
    for (int tick = 0; tick < 1000; ++tick) {
        f.advance(10ms);
        f.onMain([&](HostEngine& e) {
            for (int i = 0; i < 5; ++i) EngineTestAccess::seatEvents(e).handleDJHello(id, "Flood", senderOf(id));
        });
    }
    // Comes while the first DJ is still being held back, and is logged at once, so the limit
    // counts per DJ and not for the host as a whole.
    const auto other = hello("Other");
    std::size_t bytes = 0;
    std::uint64_t counted = 0;
    for (const auto& line : f.logLines()) {
        if (line.find(id.upperText()) == std::string::npos) continue;
        // Adds up the lines of both kinds that name this DJ, with one byte more for each line's
        // end.
        bytes += line.size() + 1;
        if (line.rfind("dj hello id=", 0) != 0) continue;
        // The line itself stands for one hello, and its suppressed figure for those held back
        // since the line before. The 12 skipped characters are the length of " suppressed=".
        counted += 1;
        if (const auto at = line.find(" suppressed="); at != std::string::npos) counted += std::stoull(line.substr(at + 12));
    }
    // One line at the start and one at each full second from 1 to 10 make 11. The last is written
    // by the first hello of the final tick, so the other four wait and the count comes to 5001 - 4
    // = 4997, inside the bounds below.
    EXPECT_EQ(f.countLog("dj hello id=" + id.upperText()), 11u);
    EXPECT_EQ(f.countLog("conn host request received name=\"Flood\""), 11u);
    // Every hello up to the last line is counted; the few after it wait for the next.
    EXPECT_LE(counted, 5001u);
    EXPECT_GE(counted, 4990u);
    EXPECT_LT(bytes, 4000u);
    EXPECT_EQ(f.countLog("dj hello id=" + other.upperText()), 1u);
    // The window still folds them into one line.
    const auto log = f.state().logs.connectionLog;
    ASSERT_GE(log.lines.size(), 2u);
    // The last line belongs to the other DJ's hello; the one before it has gathered all 5001 of
    // the flood.
    EXPECT_EQ(log.lines[log.lines.size() - 2].repeats, 5001u);
}

// Forty made-up DJ ids say hello: eight wait for the host's word, the rest are refused with a
// day-log line a second (counting those held back) and leave no other trace.
TEST_F(SeatOps, HellosPastTheWaitingBoundAreRefusedAndLoggedOnceASecond) {
    constexpr std::size_t kMax = 8;  // dj::HostDJSeats::kMaxPendingDJs
    std::vector<Uuid> ids;
    // All forty arrive within the same virtual second. Ids 0 to 7 fill the waiting list, id 8 is
    // the first refused and is logged at once, and ids 9 to 39 are only counted.
    for (int i = 0; i < 40; ++i) ids.push_back(hello("Spoof " + std::to_string(i)));
    EXPECT_EQ(f.state().djs.pendingDJs.size(), kMax);
    EXPECT_EQ(f.countLog("dj hello id="), kMax);
    EXPECT_EQ(f.countLog("conn host request received name="), kMax);
    EXPECT_EQ(f.countLog("dj hello refused dj=" + ids[kMax].upperText() + " reason=pending-full pending=8"), 1u);
    EXPECT_EQ(f.countLog("dj hello refused "), 1u);
    EXPECT_FALSE(find(ids.back()));

    // A full second lets the next refusal write a line again, and that line reports the ones held
    // back: 40 - 8 - 1 = 31.
    f.advance(1s);
    (void)hello("Spoof again");
    const auto lines = f.logLines();
    ASSERT_EQ(f.countLog("dj hello refused "), 2u);
    std::string last;
    for (const auto& line : lines) {
        // Overwritten at each match, so the newest refusal line is left at the end.
        if (line.rfind("dj hello refused ", 0) == 0) last = line;
    }
    EXPECT_NE(last.find(" suppressed=31"), std::string::npos) << last;

    // A waiting DJ is still heard; once one is denied a newcomer gets in.
    f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJHello(ids[0], "Spoof 0", senderOf(ids[0])); });
    // The second passed above also lets this DJ's repeated hello write a line of its own, its
    // second.
    EXPECT_EQ(f.countLog("dj hello id=" + ids[0].upperText()), 2u);
    // Denying one waiting DJ frees its place. The newcomer takes it, so the list is back at eight.
    f.onMain([&](HostEngine& e) { e.seats().denyDJ(ids[1]); });
    const auto late = hello("Late");
    EXPECT_EQ(find(late)->status, dj::DJLinkStatus::pending);
    EXPECT_EQ(f.state().djs.pendingDJs.size(), kMax);
}

// A waiting DJ repeats its hello every half second: the host's connection log keeps one
// line for it and counts the repeats, so the earlier lines stay in view.
TEST_F(SeatOps, AWaitingDJsRepeatedHellosFoldIntoOneConnectionLogLine) {
    const auto booth = hello("Booth");
    // 200 hellos, 500 ms apart, take 100 s. With the first one that makes 201, the repeat count
    // expected below.
    for (int i = 0; i < 200; ++i) {
        f.advance(500ms);
        f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJHello(booth, "Booth", senderOf(booth)); });
    }
    const auto log = f.state().logs.connectionLog;
    // The first line comes from starting the party in the fixture, the second from all the hellos
    // together.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].detail, "published party=\"Roof\"");
    EXPECT_EQ(log.lines[1].detail, "received name=\"Booth\" dj=" + booth.upperText());
    EXPECT_EQ(log.lines[1].repeats, 201u);
    // A repeat moves only lastAt; at keeps the time of the first hello, so the difference is the
    // full 100 s.
    EXPECT_EQ(log.lines[1].lastAt - log.lines[1].at, 100s);
    // Repeats use up no line ids: two lines were given 1 and 2, so the next is 3.
    EXPECT_EQ(log.nextID, 3u);
    // The day log has a line a second, each counting the hello held back before it.
    EXPECT_EQ(f.countLog("conn host request received name=\"Booth\" dj=" + booth.upperText()), 101u);
    // The line at the start has nothing held back. Each of the 100 that follow, one a second,
    // counts the hello sent half a second before it.
    EXPECT_EQ(f.countLog("conn host request received name=\"Booth\" dj=" + booth.upperText() + " suppressed=1"), 100u);
}

TEST_F(SeatOps, AControlCharacterInADJsNameCannotForgeALogLine) {
    // If the carriage return reached the log as it is, the rest of the name could be read as an
    // approval line of its own.
    const auto id = hello("Booth\rconn host approval approved dj=X");
    for (const auto& line : f.logLines()) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_NE(line.rfind("conn host approval", 0), 0u) << line;
    }
    // The log writes the carriage return out as a backslash and an r, so the whole name stays on
    // the hello's line. Only the front of the name is matched, since long names are cut.
    EXPECT_EQ(f.countLog("dj hello id=" + id.upperText() + " name=Booth\\rconn host approval"), 1u);
}

class NamelessHost : public SeatOps {
protected:
    // The options are needed before the base class is built, so the function that makes them is
    // static and touches no member.
    NamelessHost() : SeatOps(nameless()) {}
    static EngineFixture::Options nameless() {
        EngineFixture::Options options;
        options.hostName = "";
        return options;
    }
};

TEST_F(NamelessHost, AnEmptyNameFallsBackToDJ) {
    // Spaces alone count as no name once the ends are trimmed. The host name, the usual
    // substitute, is empty too, so "DJ" is what remains.
    const auto id = hello("   ");
    EXPECT_EQ(find(id)->name, "DJ");
}

TEST_F(SeatOps, AnEmptyNameFallsBackToTheHostName) {
    // The fixture's default host is called "studio", and a DJ who gives no name is shown under it.
    const auto id = hello("");
    EXPECT_EQ(find(id)->name, "studio");
}

TEST_F(SeatOps, ALongNameIsCutOnACharacterBoundary) {
    // With the two bytes of "é" the name is 33 bytes long. A cut after byte 32 would leave half a
    // character, so the whole of it is dropped and 31 bytes remain.
    std::string name(31, 'a');
    name += "é";  // bytes 32 and 33
    const auto id = hello(name);
    EXPECT_EQ(find(id)->name, std::string(31, 'a'));
}

}  // namespace
}  // namespace velvane::engine
