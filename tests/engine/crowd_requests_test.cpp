// Song requests and channel captions on a whole party (real engine and core, virtual time,
// scripted guests and a DJ on loopback): guests' requests with merging, their limit and the
// accepting bit; what DJs may do and what the phones are told of it; the host's approve and
// skip; the caption cut.
#include "engine/helpers/crowd_library.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"
#include "extras/song_request_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::SongRequestWire;
using protocol::VelvaneMessage;
using testing::EngineFixture;
using PeerPtr = std::unique_ptr<network::testing::ScriptedPeer>;

using network::testing::messagesOf;

// Builds the record a phone would send. The count stays at its default, since merging is the
// engine's work, and the name is a fixed "Phone" that matches no test guest called Anna or Ben, so
// a test can tell whether the engine used the body's name or its own record.
SongRequestWire request(const protocol::Uuid& guest, std::uint8_t channel, std::uint64_t trackID, std::string title,
                        std::uint8_t action = SongRequestWire::kActionRequest) {
    SongRequestWire record;
    record.guestID = guest;
    record.channel = channel;
    record.action = action;
    record.trackID = trackID;
    record.title = std::move(title);
    record.artist = "Band";
    record.name = "Phone";
    return record;
}

// Each test gets a fresh engine with a party already running. Peers are locals of the test body,
// so they are destroyed before the engine in `f`.
class RequestParty : public ::testing::Test {
protected:
    // The session id is read last, once the party is up. Tests compare it with the guest id in
    // messages the host sends on its own behalf, as for done and clear.
    void SetUp() override {
        f.prepare();
        f.startParty("Roof");
        f.confirmPublished();
        session = f.read([](HostEngine& e) { return e.network()->sessionID(); });
    }
    // Returns a guest that is through the handshake. The checks are EXPECT because gtest's ASSERT
    // macros need a function returning void; a failed join therefore marks the test failed but
    // still hands back the peer.
    PeerPtr joined(const std::string& name) {
        auto peer = f.guest();
        peer->hello(name);
        EXPECT_TRUE(peer->receiveKind<VelvaneMessage::HelloAck>(f.pump()));
        // The join is logged when the roster is next published: wait for it, so it never lands
        // among the events a test reads after its own action.
        EXPECT_TRUE(f.waitUntil([&] {
            // Copied into a local so that begin and end below belong to the same list.
            const auto events = f.state().logs.partyEvents;
            return std::any_of(events.begin(), events.end(), [&](const auto& event) {
                // The space after the name keeps a prefix from matching: waiting for "Phone 1"
                // must not be satisfied by the entry of "Phone 10".
                return event.kind == "guest-join" && event.detail.starts_with(name + " ");
            });
        }));
        return peer;
    }
    // Returns a DJ that has said hello but has no seat. It waits on two views, the published state
    // and the network's own list of registered DJs, so a test that goes on to seat it or send as
    // it starts with both in agreement.
    PeerPtr pendingDJ() {
        auto dj = f.guest();
        dj->djHello("Booth");
        const auto id = dj->id();
        // Exactly one is expected, so call this only while no other DJ is pending; a second
        // unseated one would make the wait fail.
        EXPECT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 1; }));
        EXPECT_TRUE(f.waitUntil([&] {
            const auto ids = f.read([](HostEngine& e) { return e.network()->registeredDJs(); });
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        }));
        return dj;
    }
    void seat(const PeerPtr& dj, VelvaneChannel channel) {
        // ASSERT inside the lambda leaves only the lambda. If the approval fails, the test is
        // marked failed but its body keeps running.
        f.onMain([&](HostEngine& e) { ASSERT_TRUE(e.seats().djSeats().approve(dj->id(), channel)); });
    }
    void accept(VelvaneChannel channel, bool on = true) {
        f.onMain([&](HostEngine& e) { e.crowd().setAcceptingRequests(on, channel); });
    }
    // Collects what reaches the peer while the callback runs due work and moves virtual time on in
    // 2 ms steps, which lets repeated copies arrive. Tests also call it and drop the result, so
    // that the next drain holds only the answers to their next action.
    std::vector<std::vector<std::uint8_t>> drain(const PeerPtr& peer) {
        return peer->collect(300ms, [this] {
            f.runDue();
            f.advance(2ms);
        });
    }
    // The published list across all channels, read anew on each call. Tests that care about one
    // channel ask the crowd part of the engine instead.
    std::vector<extras::SongRequestItem> requests() { return f.state().party.songRequests; }

    EngineFixture f{testing::crowdOptions()};
    protocol::Uuid session;
};

TEST_F(RequestParty, ARequestIsAcceptedMergedAndToldToEveryone) {
    accept(VelvaneChannel::green);
    auto anna = joined("Anna");
    auto ben = joined("Ben");
    // Channel bytes run 0 red, 1 green, 2 blue, so this goes to the green channel opened above.
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 1, 4711, "Hello")});
    auto told = messagesOf<VelvaneMessage::SongRequest>(drain(ben));
    ASSERT_EQ(told.size(), 2u);  // two copies
    EXPECT_EQ(told[0].request.guestID, anna->id());
    EXPECT_EQ(told[0].request.count, 1);
    EXPECT_EQ(told[0].request.name, "Anna");  // the guest record's name, not the body's
    EXPECT_EQ(told[0].request.title, "Hello");

    (void)drain(anna);
    // Same channel and same track from another guest: instead of a second entry, the open one goes
    // from count 1 to 2.
    ben->send(VelvaneMessage::SongRequest{request(ben->id(), 1, 4711, "Hello")});
    // A loaded machine may take more than one window to carry the merge back.
    told.clear();
    // Stops at the first window that brings anything, so the checks below need only one copy
    // rather than the usual two.
    for (int window = 0; window < 10 && told.empty(); ++window) {
        told = messagesOf<VelvaneMessage::SongRequest>(drain(anna));
    }
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].request.count, 2);
    EXPECT_EQ(told[0].request.guestID, anna->id());  // the first asker stays
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].count, 2);
    EXPECT_EQ(f.read([](HostEngine& e) { return e.crowd().songRequests(VelvaneChannel::green).size(); }), 1u);
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.crowd().songRequests(VelvaneChannel::red).empty(); }));
}

TEST_F(RequestParty, RefusalsForAClosedChannelAndForTooManyRequests) {
    accept(VelvaneChannel::red);
    auto anna = joined("Anna");
    // Channel byte 7 is blue, which does not take requests: reason 11.
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 7, 1, "One")});
    auto reject = anna->receiveKind<VelvaneMessage::QueueReject>(f.pump());
    ASSERT_TRUE(reject);
    // The refusal names channel 2, not the 7 that was sent: the byte has already been mapped to
    // blue when the answer is built.
    EXPECT_EQ(*reject, (VelvaneMessage::QueueReject{anna->id(), 2, 11}));

    // Five different tracks, so none merges into another and each uses up one of the guest's
    // requests.
    for (std::uint64_t track = 1; track <= 5; ++track) {
        anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, track, "Song")});
    }
    // All five must be in before the next is sent, otherwise the sixth would not be the one over
    // the limit.
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 5; }));
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, 6, "Sixth")});
    reject = anna->receiveKind<VelvaneMessage::QueueReject>(f.pump());
    ASSERT_TRUE(reject);
    // Reason 10 is the guest's own limit, unlike reason 11 above, which concerned the channel.
    EXPECT_EQ(*reject, (VelvaneMessage::QueueReject{anna->id(), 0, 10}));
    EXPECT_EQ(requests().size(), 5u);

    // 300 s later the guest may ask again.
    f.advance(301s);
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, 6, "Sixth")});
    // The five earlier requests are still open, so the total becomes 6. The limit therefore counts
    // recent asks, not open entries.
    EXPECT_TRUE(f.waitUntil([&] { return requests().size() == 6; }));
}

// Fault: requests counted per id in the message body, and the core lets one address
// introduce eight ids, so a phone asked five times under each. They now count against the
// guest the core knows at that address.
TEST_F(RequestParty, IdsMadeUpAtOneAddressShareOneGuestsLimit) {
    accept(VelvaneChannel::red);
    auto phone = joined("Phone");
    // The phone's own id plus seven random ones makes the eight ids.
    std::vector<protocol::Uuid> ids{phone->id()};
    for (int i = 1; i < 8; ++i) ids.push_back(protocol::Uuid::random());
    // Runs on across the ids so that no track repeats; a repeat would merge and blur the count. 8
    // ids times 5 tracks gives 40 requests, of which 5 are kept and 35 refused.
    std::uint64_t track = 0;
    for (const auto& id : ids) {
        for (int n = 0; n < 5; ++n) phone->send(VelvaneMessage::SongRequest{request(id, 0, ++track, "Song")});
    }
    std::size_t refused = 0;
    // Refusals are added up over several polls, since one 20 ms collection need not hold them all.
    ASSERT_TRUE(f.waitUntil([&] {
        for (const auto& reject : messagesOf<VelvaneMessage::QueueReject>(phone->collect(20ms, f.pump()))) {
            EXPECT_EQ(reject.reason, 10);
            ++refused;
        }
        return refused == 35;
    }));
    EXPECT_EQ(requests().size(), 5u);
    // Only one guest is on the books for requests, so the made-up ids did not get entries of their
    // own.
    EXPECT_EQ(f.read([](HostEngine& e) { return EngineTestAccess::songRequestGuestCount(e); }), 1u);
}

// Fault: a channel's open requests had no bound beyond the guests' own limits (60 addresses
// of eight ids each left 2,400 open). A channel keeps at most 64: a new request past that is
// refused with reason 11 and the refusal is logged; other channels are not affected.
TEST_F(RequestParty, AChannelKeepsABoundedListOfOpenRequests) {
    accept(VelvaneChannel::red);
    accept(VelvaneChannel::blue);
    const auto limit = extras::SongRequestEngine::kMaxOpenPerChannel;
    std::vector<PeerPtr> phones;
    std::uint64_t track = 0;
    // With a limit of 64 this sends 70 distinct tracks. At five per phone that takes 14 phones, so
    // no guest reaches its own limit and the 6 refusals can only come from the channel's bound.
    while (track < limit + 6) {
        phones.push_back(joined("Phone " + std::to_string(phones.size())));
        for (int n = 0; n < 5 && track < limit + 6; ++n) {
            phones.back()->send(VelvaneMessage::SongRequest{request(phones.back()->id(), 0, ++track, "Song")});
        }
    }
    std::vector<VelvaneMessage::QueueReject> refusals;
    ASSERT_TRUE(f.waitUntil([&] {
        // A refusal goes to the phone that asked, so all of them have to be polled.
        for (auto& phone : phones) {
            for (auto& reject : messagesOf<VelvaneMessage::QueueReject>(phone->collect(5ms, f.pump()))) {
                refusals.push_back(reject);
            }
        }
        return refusals.size() == 6;
    }));
    for (const auto& reject : refusals) EXPECT_EQ(reject.reason, 11);
    EXPECT_EQ(requests().size(), limit);
    EXPECT_EQ(f.countLog("song-request refused guest="), 1u) << "at most a line a second";
    for (const auto& line : f.logLines()) {
        // Skips lines that do not start with this text. The count above has already shown that one
        // such line exists, so the loop cannot pass by finding nothing.
        if (line.rfind("song-request refused", 0) != 0) continue;
        EXPECT_NE(line.find(" channel=RED reason=11 open=64"), std::string::npos) << line;
    }

    // An open request may still be asked for, and blue has its own list.
    auto late = joined("Late");
    // Track 1 is already open on red, so this merges although the list is full.
    late->send(VelvaneMessage::SongRequest{request(late->id(), 0, 1, "Song")});
    // The same track on blue is a separate entry, because merging stays within a channel.
    late->send(VelvaneMessage::SongRequest{request(late->id(), 2, 1, "Song")});
    // Only the blue request can raise the total, from 64 to 65; the red one shows up solely as the
    // count of the oldest entry.
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == limit + 1; }));
    EXPECT_EQ(requests().front().count, 2);
}

TEST_F(RequestParty, APendingDJCanNeitherRequestNorClear) {
    accept(VelvaneChannel::blue);
    auto anna = joined("Anna");
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 2, 9, "Nine")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 1; }));
    (void)drain(anna);
    // Left unseated on purpose. The clear, done and request below all name a channel that is
    // accepting, so the missing seat is the only reason for them to have no effect.
    auto dj = pendingDJ();
    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 2, 0, "", SongRequestWire::kActionClear)});
    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 2, 9, "Nine", SongRequestWire::kActionDone)});
    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 2, 10, "Ten")});
    // A guest's approve is ignored too.
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 2, 9, "Nine", SongRequestWire::kActionApprove)});
    // Silence is the proof here: Anna's earlier messages were drained, so anything that took
    // effect would show up as a new one.
    EXPECT_TRUE(messagesOf<VelvaneMessage::SongRequest>(drain(anna)).empty());
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].trackID, 9u);
}

TEST_F(RequestParty, ASeatedDJsDoneAndClearReachThePhonesUnderTheSessionId) {
    accept(VelvaneChannel::blue);
    auto anna = joined("Anna");
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 2, 9, "Nine")});
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 2, 10, "Ten")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 2; }));
    (void)drain(anna);
    auto dj = pendingDJ();
    // The seat is what gives the DJ's done and clear their effect; the messages themselves have
    // the same form as those a pending DJ sends.
    seat(dj, VelvaneChannel::blue);

    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 2, 9, "Nine", SongRequestWire::kActionDone)});
    auto told = messagesOf<VelvaneMessage::SongRequest>(drain(anna));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].request.action, SongRequestWire::kActionDone);
    EXPECT_EQ(told[0].request.trackID, 9u);
    // Phones see the session id, not the DJ's id that was in the message it sent.
    EXPECT_EQ(told[0].request.guestID, session);
    ASSERT_EQ(requests().size(), 1u);

    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 2, 0, "", SongRequestWire::kActionClear)});
    told = messagesOf<VelvaneMessage::SongRequest>(drain(anna));
    ASSERT_EQ(told.size(), 2u);
    // A clear names just the channel; track, count and texts are blank. The second copy is
    // compared to show that the repeat is complete too.
    EXPECT_EQ(told[1].request, (SongRequestWire{session, 2, SongRequestWire::kActionClear, 0, 0, "", "", ""}));
    EXPECT_TRUE(requests().empty());
}

// The host's clear-all on a channel: its requests go, the others stay, and every phone is told
// the channel was cleared under the session id, also when the channel had nothing left.
TEST_F(RequestParty, TheHostsClearAllEmptiesTheChannelAndTellsThePhones) {
    accept(VelvaneChannel::green);
    accept(VelvaneChannel::blue);
    auto anna = joined("Anna");
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 2, 9, "Nine")});
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 2, 10, "Ten")});
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 1, 11, "Eleven")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 3; }));
    (void)drain(anna);

    // Both passes expect this same message, so clearing an empty channel must not be cut short as
    // having nothing to do.
    const SongRequestWire cleared{session, 2, SongRequestWire::kActionClear, 0, 0, "", "", ""};
    for (const char* when : {"with requests", "already empty"}) {
        SCOPED_TRACE(when);
        f.onMain([](HostEngine& e) { e.crowd().clearSongRequests(VelvaneChannel::blue); });
        // Published at once: the panel empties before anything reaches the phones.
        const auto left = requests();
        // The green request for track 11 is the one that must survive, on the second pass as well.
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].trackID, 11u);
        EXPECT_TRUE(f.read([](HostEngine& e) { return e.crowd().songRequests(VelvaneChannel::blue).empty(); }));
        const auto told = messagesOf<VelvaneMessage::SongRequest>(drain(anna));
        ASSERT_EQ(told.size(), 2u);  // two copies
        EXPECT_EQ(told[0].request, cleared);
        EXPECT_EQ(told[1].request, cleared);
    }
}

TEST_F(RequestParty, ASeatedDJApprovesARequestOfItsChannelIntoTheQueue) {
    // The song count here and in the next call must agree.
    const auto folder = testing::makeMusicFolder(3);
    testing::chooseMusicFolder(f, folder, 3);
    accept(VelvaneChannel::red);
    auto anna = joined("Anna");
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, 0, "Song 003")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 1; }));
    auto dj = pendingDJ();
    // A channel byte above 2 is ignored; then the approval itself.
    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 3, 0, "Song 003", SongRequestWire::kActionApprove)});
    // The seat comes after the first stray approval and before the second, so a bad channel byte
    // is tried both with and without a seat.
    seat(dj, VelvaneChannel::red);
    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 9, 0, "Song 003", SongRequestWire::kActionApprove)});
    dj->send(VelvaneMessage::SongRequest{request(dj->id(), 0, 0, "Song 003", SongRequestWire::kActionApprove)});
    ASSERT_TRUE(f.waitUntil([&] { return requests().empty(); }));
    const auto s = f.state();
    ASSERT_TRUE(s.party.queueSnapshot.nowPlaying);
    EXPECT_EQ(s.party.queueSnapshot.nowPlaying->song.title, "Song 003");
    // The song is credited to the guest who asked, not to the DJ who approved it.
    EXPECT_EQ(s.party.queueSnapshot.nowPlaying->addedBy, anna->id());
    EXPECT_EQ(s.logs.partyEvents.back().detail, "Song 003 RED");
}

TEST_F(RequestParty, ApprovingWithoutAMatchLogsRemovesAndTells) {
    accept(VelvaneChannel::red);
    auto anna = joined("Anna");
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, 5, "Nowhere")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 1; }));
    (void)drain(anna);
    // No music folder was chosen in this test, so "Nowhere" has nothing to match.
    f.onMain([](HostEngine& e) { e.crowd().approveSongRequest(e.state().party.songRequests[0]); });
    auto told = messagesOf<VelvaneMessage::SongRequest>(drain(anna));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].request.guestID, session);
    // Phones get the same done message as for a played request, with title and name blank; the
    // track id tells them which entry to drop.
    EXPECT_EQ(told[0].request.action, SongRequestWire::kActionDone);
    EXPECT_EQ(told[0].request.trackID, 5u);
    EXPECT_EQ(told[0].request.title, "");
    EXPECT_EQ(told[0].request.name, "");
    EXPECT_TRUE(requests().empty());
    const auto s = f.state();
    ASSERT_FALSE(s.logs.partyEvents.empty());
    EXPECT_EQ(s.logs.partyEvents.back().kind, "request-approved");
    EXPECT_EQ(s.logs.partyEvents.back().detail, "Nowhere RED");
    EXPECT_FALSE(s.party.queueSnapshot.nowPlaying);
}

TEST_F(RequestParty, ApprovingAMatchOnAnIdleQueueStartsItAndASecondWaits) {
    const auto folder = testing::makeMusicFolder(4);
    testing::chooseMusicFolder(f, folder, 4);
    accept(VelvaneChannel::red);
    auto anna = joined("Anna");
    // Written in lower case on purpose: it must still find "Song 002". The track id is 0, so the
    // match rests on the text.
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, 0, "song 002")});
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 0, 0, "Song 003")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 2; }));
    f.onMain([](HostEngine& e) {
        // A copy, because approving removes entries from the list and the second index would no
        // longer point at the second request.
        auto items = e.state().party.songRequests;
        e.crowd().approveSongRequest(items[0]);
        e.crowd().approveSongRequest(items[1]);
    });
    // The adds run on the Crowd Queue's own queue and come back to main.
    f.runDue();
    const auto s = f.state();
    ASSERT_TRUE(s.party.queueSnapshot.nowPlaying);
    EXPECT_EQ(s.party.queueSnapshot.nowPlaying->song.title, "Song 002");
    EXPECT_EQ(s.party.queueSnapshot.nowPlaying->addedBy, anna->id());
    ASSERT_EQ(s.party.queueSnapshot.upNext.size(), 1u);  // forced: the guest's limit of one does not apply
    // The file is checked as well as the title, so the match led to the right song on disk.
    EXPECT_EQ(f.read([](HostEngine& e) { return e.crowd().crowdQueueNowPlayingFile(); }),
              std::optional(folder / testing::songFileName(2)));
    EXPECT_TRUE(s.party.songRequests.empty());
}

TEST_F(RequestParty, SkippingLogsOnlyWhenAsked) {
    accept(VelvaneChannel::green);
    auto anna = joined("Anna");
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 1, 1, "One")});
    anna->send(VelvaneMessage::SongRequest{request(anna->id(), 1, 2, "Two")});
    ASSERT_TRUE(f.waitUntil([&] { return requests().size() == 2; }));
    // Taken after the join and the requests, so the difference below comes from the two skips
    // alone.
    const auto before = f.state().logs.partyEvents.size();
    f.onMain([](HostEngine& e) {
        // Copied for the same reason as when approving: the first skip shortens the list.
        auto items = e.state().party.songRequests;
        e.crowd().skipSongRequest(items[0], false);
        e.crowd().skipSongRequest(items[1], true);
    });
    const auto s = f.state();
    EXPECT_TRUE(s.party.songRequests.empty());
    // Both requests are gone but just one event was added, and it names "Two", the one skipped
    // with logging on.
    ASSERT_EQ(s.logs.partyEvents.size(), before + 1);
    EXPECT_EQ(s.logs.partyEvents.back().kind, "request-skipped");
    EXPECT_EQ(s.logs.partyEvents.back().detail, "Two GREEN");
}

TEST_F(RequestParty, AcceptingSetsTheMaskOnceAndTheSeatedDJsFlag) {
    auto dj = pendingDJ();
    seat(dj, VelvaneChannel::green);
    accept(VelvaneChannel::green);
    // Repeated to show that accepting sets a bit and does not toggle it.
    accept(VelvaneChannel::green);
    auto s = f.state();
    // Green is channel 1, so its bit is 1 shifted left by 1, which is 2.
    EXPECT_EQ(s.party.requestAcceptMask, 2);
    auto info = f.read([&](HostEngine& e) { return e.seats().djSeats().find(dj->id()); });
    ASSERT_TRUE(info);
    // The DJ was seated before the channel was opened, so the change has to reach a seat that
    // already exists.
    EXPECT_TRUE(info->acceptingRequests);
    accept(VelvaneChannel::green, false);
    EXPECT_EQ(f.state().party.requestAcceptMask, 0);
}

struct CaptionCase {
    std::string text;
    std::optional<std::string> caption;  // none: removed
};

TEST(ChannelCaption, IsOneLineCutTo48BytesWithoutSplittingACharacter) {
    const std::string letters60(60, 'a');
    const std::string e47(47, 'e');
    // The cut drops a whole character if any of its bytes would pass 48. 47 + 2 = 49 loses the é,
    // and the x behind it does not move up; 46 + 2 = 48 keeps it; 45 + 4 = 49 loses the emoji.
    // Line breaks and tabs become spaces, and text with nothing but blanks counts as no caption.
    const std::vector<CaptionCase> cases = {
        {"Warm up", "Warm up"},
        {letters60, std::string(48, 'a')},
        {e47 + "\xC3\xA9x", e47},                                                // é would take bytes 48 and 49
        {std::string(46, 'e') + "\xC3\xA9", std::string(46, 'e') + "\xC3\xA9"},  // exactly 48
        {e47.substr(0, 45) + "\xF0\x9F\x8E\xB5", e47.substr(0, 45)},             // a 4-byte emoji over the edge
        {"Side\nB\tnow", "Side B now"},
        {"  ", std::nullopt},
        {"\n\t", std::nullopt},
    };
    // Only prepared, with no party started: captions can be set and published without one.
    EngineFixture f;
    f.prepare();
    for (const auto& c : cases) {
        // Starts each case from a known caption. Without it, the cases that expect removal would
        // also pass if the call did nothing on a channel that had no caption.
        f.onMain([&](HostEngine& e) { e.channels().setChannelCaption("old", VelvaneChannel::blue); });
        f.onMain([&](HostEngine& e) { e.channels().setChannelCaption(c.text, VelvaneChannel::blue); });
        // Held as a copy so that the iterator from find stays valid through the checks.
        const auto captions = f.state().channels.channelCaptions;
        auto it = captions.find(VelvaneChannel::blue);
        if (c.caption) {
            ASSERT_NE(it, captions.end()) << c.text;
            EXPECT_EQ(it->second, *c.caption) << c.text;
        } else {
            EXPECT_EQ(it, captions.end()) << c.text;
        }
    }
}

TEST_F(RequestParty, ACaptionIsBroadcastTwiceAndClearingSendsTheEmptyText) {
    auto anna = joined("Anna");
    f.onMain([](HostEngine& e) { e.channels().setChannelCaption("Now: Song 1", VelvaneChannel::red); });
    auto got = messagesOf<VelvaneMessage::ChannelCaption>(drain(anna));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].caption.text, "Now: Song 1");
    // The entry is removed on the host, but phones still need to be told, so an empty text goes
    // out, again in two copies.
    f.onMain([](HostEngine& e) { e.channels().setChannelCaption("", VelvaneChannel::red); });
    got = messagesOf<VelvaneMessage::ChannelCaption>(drain(anna));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].caption.text, "");
}

}  // namespace
}  // namespace velvane::engine
