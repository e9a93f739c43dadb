// Party start, end and teardown, the stream configuration, the network wiring and its
// faults: what the status says about publishing, closures after the engine is gone, and the
// welcome a subscriber gets.
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"
#include "engine/network_wiring.h"
#include "engine/party_session.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using protocol::VelvaneMessage;
using testing::EngineFixture;

// An empty draft is not refused: the default name takes its place, and the test follows that one
// name through the state, the stored defaults, the day log and the connection log, which must all
// agree.
TEST(PartyStart, EmptyDraftAdvertisesTheDefaultNameStoresItAndGoesLive) {
    EngineFixture f;
    f.prepare();
    f.startParty("");
    const auto s = f.state();
    EXPECT_EQ(s.party.partyName, "Velvane @ studio");
    EXPECT_EQ(f.defaults->string("velvane.partyName"), "Velvane @ studio");
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::live);
    EXPECT_EQ(s.party.mode, HostMode::live);
    EXPECT_TRUE(s.party.isAdvertising);
    EXPECT_GT(s.party.port, 0);
    EXPECT_TRUE(s.party.partyStartedAt);
    const auto session = f.read([](HostEngine& e) { return e.network()->sessionID(); });
    // The line carries the session id of the core that is running now, so a day-log line can be
    // matched to its party. The count of one also rules out a second start.
    EXPECT_EQ(f.countLog("party start name=Velvane @ studio session=" + session.upperText()), 1u);
    ASSERT_EQ(s.logs.connectionLog.lines.size(), 1u);
    EXPECT_EQ(s.logs.connectionLog.lines[0].detail, "published party=\"Velvane @ studio\"");
    EXPECT_EQ(s.logs.connectionLog.lines[0].id, 1u);
    // The wiring belongs to a running party: it is on after a good start, and the tests below find
    // it off after a failed start and after a party's end.
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.networkWired(); }));
}

// Fault: the status said "Advertising as …" as soon as the core listened, even when the name
// was never published. It now says so only once the core reports the name published.
TEST(PartyStart, AdvertisingAsOnlyOnceTheNameIsPublished) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    EXPECT_EQ(f.state().status.status, "Publishing Roof on the network\u2026");
    f.advance(100ms);  // the listener is reported, the browse is still running
    EXPECT_TRUE(f.state().party.isAdvertising);
    EXPECT_EQ(f.state().status.status, "Publishing Roof on the network\u2026");
    // Passing time alone did not change the sentence above; the confirmation is what turns
    // "Publishing" into "Advertising as".
    f.confirmPublished();
    EXPECT_EQ(f.state().status.status, "Advertising as Roof");
    EXPECT_EQ(f.state().party.advertisedName, "Roof");
}

// Three ways to end up unpublished: no daemon, a daemon that refuses each name offered, and
// publishing switched off in the options. The party starts in each case, and the status must open
// with the same words.
TEST(PartyStart, NoDaemonOrEveryNameRefusedShowsThePublishersSentence) {
    {
        EngineFixture f;
        f.dns->available = false;
        f.prepare();
        f.startParty("Roof");
        // A find of 0 from rfind with position 0 is a prefix test. Only the opening is compared,
        // because the rest of the sentence depends on the reason.
        ASSERT_TRUE(f.waitUntil([&] { return f.state().status.status.rfind("Not visible on the network", 0) == 0; }));
        EXPECT_NE(f.state().status.status.find("Guests can still join with the code"), std::string::npos);
        // Three more seconds give the timers a chance to run; none of them may bring back the
        // "Advertising as" sentence.
        f.advance(3s);
        EXPECT_EQ(f.state().status.status.find("Advertising as"), std::string::npos);
    }
    {
        EngineFixture f;
        f.prepare();
        f.startParty("Roof");
        for (int i = 0; i < 9; ++i) {
            // A refusal leads to another registration, which has to be there before front() is
            // used on the list. Eight refusals are each followed by a new attempt; after the ninth
            // the publisher gives up and the sentence appears.
            ASSERT_TRUE(f.waitUntil([&] { return f.dns->liveRegistrations().size() == 1; }));
            f.dns->refuse(f.dns->liveRegistrations().front());
            f.runDue();
        }
        ASSERT_TRUE(f.waitUntil([&] { return f.state().status.status.rfind("Not visible on the network", 0) == 0; }));
    }
    {
        // The fixture takes its options in the constructor, so publishing has to be switched off
        // before the fixture is made.
        EngineFixture::Options options;
        options.publish = false;
        EngineFixture f(options);
        f.prepare();
        f.startParty("Roof");
        f.advance(1s);
        EXPECT_EQ(f.state().status.status,
                  "Not visible on the network. Guests can still join with the code or QR code.");
    }
}

// Discovery has a status of its own, which a channel's start does not overwrite: in setup a
// daemon that does not answer is said at once (and its return noticed by the timer); while
// live, where publishing stands.
TEST(PartyStart, TheDiscoveryStatusSaysWhenGuestsCannotFindTheParty) {
    EngineFixture f;
    // Set before prepare(), so that the setup page already knows about the silent daemon without
    // any time passing.
    f.dns->available = false;
    f.prepare();
    const auto noDaemon = network::noDnsSdServiceText();
    EXPECT_EQ(f.state().status.discovery, (DiscoveryStatus{DiscoveryState::notVisible, noDaemon}));
    EXPECT_EQ(noDaemon,
              "Not visible on the network: no DNS-SD service (avahi-daemon) answers. Guests can still join with the "
              "code or QR code.");
    f.dns->available = true;
    // In setup half a second is enough for the timer to notice a change, here the daemon's return
    // and below its loss. An answering daemon gives the default, empty status.
    f.advance(500ms);
    EXPECT_EQ(f.state().status.discovery, DiscoveryStatus{});
    f.dns->available = false;
    f.advance(500ms);
    EXPECT_EQ(f.state().status.discovery.state, DiscoveryState::notVisible);

    f.startParty("Roof");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().status.status.rfind("Not visible on the network", 0) == 0; }));
    // Kept as a copy, to be compared after a channel start has replaced the general status. At
    // this point both still hold the same sentence.
    const auto live = f.state().status.discovery;
    EXPECT_EQ(live.state, DiscoveryState::notVisible);
    EXPECT_EQ(live.text, f.state().status.status);
    f.onMain([](HostEngine& e) {
        e.channels().setSource(protocol::VelvaneAudioSource::syncCheck(), VelvaneChannel::red);
        e.channels().startChannel(VelvaneChannel::red);
    });
    EXPECT_EQ(f.state().status.status, "Streaming RED");
    EXPECT_EQ(f.state().status.discovery, live);

    // The daemon comes back: the name is published, and the status says so.
    f.dns->comeBack();
    // The new registration is made some time after the daemon returns; confirm needs it to exist,
    // hence the wait. No new startParty is needed: the live party is published by itself.
    ASSERT_TRUE(f.waitUntil([&] { return f.dns->liveRegistrations().size() == 1; }));
    f.dns->confirm(f.dns->liveRegistrations().front());
    ASSERT_TRUE(f.waitUntil([&] { return f.state().status.discovery.state == DiscoveryState::advertising; }));
    EXPECT_EQ(f.state().status.discovery.text, "Advertising as Roof");

    // A new party's setup page is quiet while the daemon answers.
    f.onMain([](HostEngine& e) { e.newParty(); });
    EXPECT_EQ(f.state().status.discovery, DiscoveryStatus{});
}

// For Opus the announced rate is held between 128000 and 160000: 96000 is raised to 128000, 200000
// is lowered to 160000 and 144000 passes unchanged. PCM has no such rate and announces 0 for both
// bit rate and FEC, even with 144000 set.
TEST(PartyStart, StreamConfigurationAnnouncesTheClampedBitRate) {
    struct Case {
        protocol::VelvaneCodec codec;
        double bitrate;
        std::uint32_t announced;
        std::uint8_t fec;
    };
    const Case cases[] = {{protocol::VelvaneCodec::opus, 96000, 128000, 1},
                          {protocol::VelvaneCodec::opus, 200000, 160000, 1},
                          {protocol::VelvaneCodec::opus, 144000, 144000, 1},
                          {protocol::VelvaneCodec::pcm16, 144000, 0, 0}};
    for (const auto& c : cases) {
        // A fresh engine per case, with codec and bit rate set before the start, since the
        // configuration is read from the party that was started with them.
        EngineFixture f;
        f.prepare();
        f.onMain([&](HostEngine& e) {
            e.edit(StateGroup::channels, [&](HostPublishedState& s) {
                s.channels.codec = c.codec;
                s.channels.opusBitrate = c.bitrate;
            });
        });
        f.startParty("Roof");
        const auto config = f.read([](HostEngine& e) { return e.network()->streamConfig(); });
        EXPECT_EQ(config.bitrate, c.announced) << c.bitrate;
        EXPECT_EQ(config.fec, c.fec);
        EXPECT_EQ(config.codec, protocol::rawValue(c.codec));
        // The address is held as one number with the first octet highest: EF FF 4D 01 is
        // 239.255.77.1. Address and port are the same for each codec.
        EXPECT_EQ(config.multicastBaseIPv4, 0xEFFF4D01u);
        EXPECT_EQ(config.multicastPort, 48791);
    }
}

// A start that cannot bind must leave the engine as if in setup, with the error shown, no start
// time and reactions off, and ready for another try.
TEST(PartyStart, AFailedStartIsReportedAndItsCoreReplaced) {
    EngineFixture::Options options;
    options.adjust = [](HostEngineEnvironment& env) {
        // An IPv6 address for a listener that may open IPv4 sockets only: the bind fails.
        env.bindAddress = network::sockaddrFromHostPort("::1", 0);
    };
    EngineFixture f(options);
    f.prepare();
    // Read before the start, because afterwards this core is no longer the engine's; the differing
    // id below is the proof that it was replaced.
    const auto before = f.read([](HostEngine& e) { return e.network()->sessionID(); });
    f.startParty("Roof");
    const auto s = f.state();
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::setup);
    ASSERT_TRUE(s.status.lastError);
    // The status is built from lastError with a fixed prefix, so the two cannot tell different
    // stories.
    EXPECT_EQ(s.status.status, "Failed to listen: " + *s.status.lastError);
    EXPECT_FALSE(s.party.partyStartedAt);
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.shared().reactionsEnabled.load(); }));
    // The failed core is dropped: the next start gets a fresh one.
    EXPECT_NE(f.read([](HostEngine& e) { return e.network()->sessionID(); }), before);
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.networkWired(); }));
}

TEST(PartyEnd, LogsRoundedDurationAndPeakAndReturnsToSetup) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    const auto first = f.read([](HostEngine& e) { return e.network()->sessionID(); });
    // 59.5 s tells the two forms of the duration apart: the log line rounds it to 60, while the
    // summary keeps 59.5.
    f.advance(59500ms);
    // newParty() on a live party ends it first, which is what writes the "party end" line and the
    // summary.
    f.onMain([](HostEngine& e) { e.newParty(); });
    EXPECT_EQ(f.countLog("party end name=Roof duration_s=60 peak=0"), 1u);
    const auto s = f.state();
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::setup);
    EXPECT_EQ(s.status.status, kSetupStatus);
    EXPECT_FALSE(s.party.isAdvertising);
    EXPECT_EQ(s.party.port, 0);
    ASSERT_TRUE(s.party.lastSummary);
    EXPECT_EQ(s.party.lastSummary->partyName, "Roof");
    EXPECT_DOUBLE_EQ(s.party.lastSummary->duration, 59.5);
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.networkWired(); }));
    // A new session id per party.
    f.startParty("Roof");
    EXPECT_NE(f.read([](HostEngine& e) { return e.network()->sessionID(); }), first);
    // endParty outside a live party does nothing.
    f.onMain([](HostEngine& e) { e.newParty(); });
    f.onMain([](HostEngine& e) { e.endParty(); });
    // Two parties were ended by newParty(), giving two lines; the endParty() call in setup adds no
    // third.
    EXPECT_EQ(f.countLog("party end"), 2u);
}

// A roster entry with just the fields the recap needs; the others keep their defaults. No channel
// means a guest who is connected but listens to nothing.
network::HostGuestRecord listener(const std::string& name, const protocol::Uuid& id,
                                  std::optional<VelvaneChannel> channel) {
    network::HostGuestRecord record;
    record.id = id;
    record.name = name;
    record.channel = channel;
    return record;
}

// The recap of a party: listening seconds per channel and guest between roster samples (up to
// the party's end), the favourite emoji, the top reactor by name, and the five most sent emoji.
TEST(PartyEnd, TheRecapTotalsListeningAndReactions) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    const auto anna = protocol::Uuid::random(), ben = protocol::Uuid::random();
    const auto cleo = protocol::Uuid::random(), dan = protocol::Uuid::random();
    auto roster = [&](const std::vector<network::HostGuestRecord>& records) {
        // The roster goes straight to the engine's handler on the main queue, so the samples fall
        // at exactly the virtual times chosen here and no guest sockets are needed.
        f.onMain([&](HostEngine& e) { EngineTestAccess::guestEvents(e).applyGuestRecords(records); });
    };
    auto recap = [&] { return f.read([](HostEngine& e) { return e.listeningRecap(); }); };
    EXPECT_EQ(recap(), PartyListeningRecap{});

    const std::vector<network::HostGuestRecord> everyone{
        listener("Anna", anna, VelvaneChannel::red), listener("Ben", ben, VelvaneChannel::green),
        listener("Cleo", cleo, VelvaneChannel::red), listener("Dan", dan, std::nullopt)};
    roster(everyone);  // the first sample counts nothing yet
    f.advance(10s);
    roster(everyone);  // red 20 s, green 10 s; Dan listens to nothing
    f.advance(5s);
    roster({everyone[0], everyone[1]});  // the seconds since the last sample go to who is there now
    // The first 10 s gave 30 s for three listeners. The next 5 s count for Anna and Ben only, 10 s
    // more, which makes 40; Cleo's last 5 s are lost because she is missing from the sample that
    // closes them.
    EXPECT_DOUBLE_EQ(recap().totalListening, 40.0);
    // Red has 25 s (20 and Anna's 5), green 15 s (10 and Ben's 5).
    EXPECT_EQ(recap().mostPopularChannel, VelvaneChannel::red);

    // Seven emoji sent 7, 6, ... 1 times; Ben sends the most of them.
    const std::string emoji[] = {"\U0001F525", "\u2764\uFE0F", "\U0001F389", "\U0001F44F",
                                 "\U0001F602", "\U0001F62E",   "\u23E9"};
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    int sent = 0;
    for (int kind = 0; kind < 7; ++kind) {
        // 7 + 6 + ... + 1 makes 28 reactions, numbered 0 to 27. Those divisible by 3 are Anna's,
        // ten of them, which leaves Ben 18.
        for (int n = 0; n < 7 - kind; ++n) callbacks.onReaction(sent++ % 3 == 0 ? anna : ben, emoji[kind], 0);
    }
    // The callbacks only hand their work to the main queue; until it runs, the recap does not
    // include the reactions.
    f.runDue();
    const auto during = recap();
    EXPECT_EQ(during.favoriteEmoji, emoji[0]);
    EXPECT_EQ(during.topReactorName, "Ben");
    EXPECT_EQ(during.topReactorCount, 18);

    f.advance(2s);
    f.onMain([](HostEngine& e) { e.newParty(); });  // Anna and Ben listened 2 s more
    const auto summary = f.state().party.lastSummary;
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->partyName, "Roof");
    EXPECT_DOUBLE_EQ(summary->duration, 17.0);
    // The peak comes from the first rosters, not from the two guests left at the end, and it
    // counts Dan although he has no channel.
    EXPECT_EQ(summary->peakListeners, 4);
    // The list stops at five, but the total below still includes the two emoji left out: 25 + 2 +
    // 1 = 28.
    EXPECT_EQ(summary->topReactions, (std::vector<HostReactionTally>{
                                         {emoji[0], 7}, {emoji[1], 6}, {emoji[2], 5}, {emoji[3], 4}, {emoji[4], 3}}));
    EXPECT_EQ(summary->totalReactions, 28);
    EXPECT_EQ(summary->favoriteEmoji, emoji[0]);
    EXPECT_EQ(summary->mostPopularChannel, VelvaneChannel::red);
    EXPECT_EQ(summary->topReactorName, "Ben");
    EXPECT_EQ(summary->topReactorCount, 18);
    // The end of the party closes the open interval: 40 s plus 2 s each for Anna and Ben.
    EXPECT_DOUBLE_EQ(summary->totalListening, 44.0);
    // The recap stays readable until the next party starts.
    EXPECT_DOUBLE_EQ(recap().totalListening, 44.0);
    f.startParty("Roof");
    EXPECT_EQ(recap(), PartyListeningRecap{});
}

// The send statistics are published on every metrics tick, every 0.5 s, changed or not: the
// fan-out's figures during a party, all zeros without one.
TEST(EngineTimers, SendMetricsArePublishedEveryHalfSecond) {
    EngineFixture f;
    f.prepare();
    struct Count : EngineStateObserver {
        void stateChanged(StateGroup group) override { channels += group == StateGroup::channels ? 1 : 0; }
        int channels = 0;
    } count;
    // Lets the changes of the start-up pass before the observer is added, so that they are not
    // counted.
    f.advance(1s);
    f.onMain([&](HostEngine& e) { e.addObserver(&count); });
    f.advance(5s);
    // 5 s at one tick per 0.5 s. The figures are zero the whole time, so a publisher that skipped
    // unchanged values would not reach 10.
    EXPECT_EQ(count.channels, 10);
    EXPECT_EQ(f.state().channels.sendMetrics, protocol::HostSendMetrics{});

    f.startParty("Roof");
    auto guest = f.guest();
    guest->hello("Anna");
    guest->subscribe(1);
    auto core = f.read([](HostEngine& e) { return e.network(); });
    // The subscription reaches the core at its own pace. The core must have counted the guest
    // before the next tick, or that tick would publish the old figures.
    ASSERT_TRUE(f.waitUntil([&] { return core->metricsSnapshot().guestsByChannel[1] == 1; },
                            network::testing::kHangBound, 1ms));
    f.advance(500ms);
    const auto published = f.state().channels.sendMetrics;
    // Channels without guests are present with 0, not left out of the map.
    EXPECT_EQ(published.guestsByChannel, (std::map<std::uint8_t, std::int64_t>{{0, 0}, {1, 1}, {2, 0}}));
    EXPECT_EQ(published, core->metricsSnapshot());
    // The observer is a local declared after the fixture and so is destroyed before it. Without
    // this removal the engine would be left with a dangling pointer during its teardown.
    f.onMain([&](HostEngine& e) { e.removeObserver(&count); });
}

// Fault: providers and callbacks that outlive the engine must do nothing and answer empty.
TEST(NetworkWiring, ClosuresAfterTheEngineIsGoneDoNothing) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    // A copy of the callbacks, which stays usable when the engine that made them is destroyed.
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::party, [](HostPublishedState& s) { s.party.requestAcceptMask = 5; });
    });
    // Shows that the provider really reads the engine's state while it exists; otherwise the 0
    // expected afterwards would prove nothing.
    EXPECT_EQ(callbacks.acceptingRequestsMask(), 5);
    // The engine is destroyed on the main queue, where its other work runs, so no task of its own
    // can be halfway through.
    f.onMain([&](HostEngine&) { f.engine.reset(); });
    EXPECT_EQ(callbacks.channelsLive(), 0);
    EXPECT_EQ(callbacks.acceptingRequestsMask(), 0);
    EXPECT_EQ(callbacks.djSeat(protocol::Uuid::random()), std::nullopt);
    EXPECT_FALSE(callbacks.djListed(protocol::Uuid::random()));
    const auto id = protocol::Uuid::random();
    callbacks.onSubscribe(id, VelvaneChannel::red);
    callbacks.onLog("line");
    callbacks.onListen(4242);
    callbacks.onAdvertisedName("Other");
    callbacks.onPublishStatus(network::PublishStatus{network::PublishState::published, "Other", ""});
    callbacks.onGuestsChanged({network::HostGuestRecord{}});
    callbacks.onError(platform::Error{"reader ended", 5});
    callbacks.onReaction(id, "\U0001F525", 0);
    callbacks.onDJHello(id, "Booth", network::PeerKey{});
    callbacks.onDJLeave(id);
    callbacks.onGuestHardResync(protocol::GuestHardResyncWire{id, 1, 0});
    // Anything the callbacks may have posted gets its turn here, after the engine is gone. It must
    // neither crash nor write the line.
    f.advance(1s);
    EXPECT_EQ(f.countLog("line"), 0u);
}

TEST(EngineTimers, ADJUnheardForFiveSecondsLeavesWhileLiveOnly) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    const auto dj = protocol::Uuid::random();
    // The hello is handed to the engine directly, with spaces around the name: the list shows it
    // trimmed.
    f.onMain([&](HostEngine& e) { EngineTestAccess::seatEvents(e).handleDJHello(dj, "  Booth  ", network::PeerKey{}); });
    auto s = f.state();
    ASSERT_EQ(s.djs.pendingDJs.size(), 1u);
    EXPECT_EQ(s.djs.pendingDJs[0].name, "Booth");
    f.advance(4s);
    EXPECT_EQ(f.state().djs.pendingDJs.size(), 1u);
    // 5.5 s have now passed since the hello. Pruning happens on a tick, so the DJ goes at the
    // first tick past the limit, not at the exact moment.
    f.advance(1500ms);  // the prune tick after 5 s unheard
    EXPECT_TRUE(f.state().djs.pendingDJs.empty());
    // The DJ must be gone from the seats hub as well, not just from the published list.
    EXPECT_FALSE(f.read([&](HostEngine& e) { return e.seats().djSeats().find(dj).has_value(); }));

    // Outside a live party the hub is left alone, and a DJ's hello is declined.
    f.onMain([](HostEngine& e) { e.newParty(); });
    // The hello goes into the hub itself, because the engine's own handler would decline it in
    // setup. After 6 s, longer than the limit, the entry is still there: the prune runs for live
    // parties only.
    f.onMain([&](HostEngine& e) { (void)e.seats().djSeats().hello(dj, "Booth"); });
    f.advance(6s);
    EXPECT_TRUE(f.read([&](HostEngine& e) { return e.seats().djSeats().find(dj).has_value(); }));
}

// Unlike a failed start, an error reported while the party runs changes the status and lastError
// but does not end the party.
TEST(NetworkWiring, ACoreErrorIsShownWhateverThePhase) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    callbacks.onError(platform::Error{"The listener stopped", 5});
    f.runDue();
    const auto s = f.state();
    EXPECT_EQ(s.status.status, "Failed to listen: The listener stopped");
    EXPECT_EQ(s.status.lastError, "The listener stopped");
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::live);
}

TEST(EngineTimers, GuestHardResyncReportsGoToThePartyLog) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    const auto id = *protocol::Uuid::parse("3f2a9c11-2222-4333-8444-555566667777");
    f.onMain([&](HostEngine& e) {
        // Six reports give three events: some reasons write nothing to the party log, the unknown
        // 9 must do no harm, and the order of the reports is kept.
        for (std::uint8_t reason : {0, 1, 2, 3, 4, 9}) EngineTestAccess::guestEvents(e).handleGuestHardResync(protocol::GuestHardResyncWire{id, reason, 0});
    });
    std::vector<std::string> kinds;
    for (const auto& event : f.state().logs.partyEvents) {
        kinds.push_back(event.kind);
        EXPECT_EQ(event.detail, "Guest");  // never seen this party
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"hard-resync-manual", "hard-resync-auto", "hard-resync-auto"}));
}

// The mask 2 is a recognisable value: it has to come out again in the last welcome message.
SharedPartyValues liveValues() {
    SharedPartyValues values;
    values.live = true;
    values.requestAcceptMask = 2;
    return values;
}

// Reduces messages to their types, so that order and presence can be compared in one step and
// contents separately.
std::vector<protocol::VelvaneMessageType> kinds(const std::vector<VelvaneMessage>& messages) {
    std::vector<protocol::VelvaneMessageType> out;
    for (const auto& m : messages) out.push_back(m.messageType());
    return out;
}

TEST(Welcome, MessagesInOrderOnlyWhileLive) {
    using T = protocol::VelvaneMessageType;
    auto values = liveValues();
    // Nothing on: the sync-check state and the live channels alone.
    auto plain = welcomeMessages(values, 0);
    EXPECT_EQ(kinds(plain), (std::vector<T>{T::syncCheckState, T::hostChannelsLive}));
    // The 0 is the live mask passed as the second argument; the 2 is the request mask from
    // liveValues().
    EXPECT_EQ(plain[1], VelvaneMessage(VelvaneMessage::HostChannelsLive{0, 2}));
    // The sync-check state is sent even when no channel plays it; 255 then stands in the place of
    // a channel number.
    EXPECT_EQ(plain[0].as<VelvaneMessage::SyncCheckState>()->state.channel, 255);

    // Given as blue, red, green, the captions are sent in channel order, red before blue. Green's
    // empty caption is left out, which is why only two caption messages follow.
    values.channelCaptions = {{VelvaneChannel::blue, "Blue"}, {VelvaneChannel::red, "Red"}, {VelvaneChannel::green, ""}};
    // The crowd queue as a channel's source is what adds the queue state, and it goes first. The
    // message names channel 2, which is blue.
    values.channels[2].source = VelvaneAudioSource::crowdQueue();
    const auto full = welcomeMessages(values, 4);
    EXPECT_EQ(kinds(full), (std::vector<T>{T::queueState, T::syncCheckState, T::channelCaption, T::channelCaption,
                                           T::hostChannelsLive}));
    EXPECT_EQ(full[2].as<VelvaneMessage::ChannelCaption>()->caption.text, "Red");
    EXPECT_EQ(full[3].as<VelvaneMessage::ChannelCaption>()->caption.text, "Blue");
    EXPECT_EQ(full[0].as<VelvaneMessage::QueueState>()->state.channel, 2);

    // Same values, only live is cleared: no partial welcome, nothing at all.
    values.live = false;
    EXPECT_TRUE(welcomeMessages(values, 4).empty());
}

TEST(Welcome, ChannelPlayingPrefersAStreamingChannel) {
    auto channels = initialChannels();
    channels[0].source = VelvaneAudioSource::crowdQueue();
    channels[2].source = VelvaneAudioSource::crowdQueue();
    // Red and blue both have the source and neither streams, so the first in channel order is
    // chosen. Once blue streams, it wins although it comes later.
    EXPECT_EQ(channelPlaying(channels, VelvaneAudioSource::crowdQueue()), VelvaneChannel::red);
    channels[2].isStreaming = true;
    EXPECT_EQ(channelPlaying(channels, VelvaneAudioSource::crowdQueue()), VelvaneChannel::blue);
    EXPECT_EQ(channelPlaying(channels, VelvaneAudioSource::syncCheck()), std::nullopt);
    const auto a = protocol::Uuid::random();
    channels[1].source = VelvaneAudioSource::testTrack(a);
    // Test tracks match by their id, not merely by being test tracks.
    EXPECT_EQ(channelPlaying(channels, VelvaneAudioSource::testTrack(protocol::Uuid::random())), std::nullopt);
    EXPECT_EQ(channelPlaying(channels, VelvaneAudioSource::testTrack(a)), VelvaneChannel::green);
}

TEST(Welcome, LiveMaskComesFromTheAudioSnapshot) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    EXPECT_EQ(callbacks.channelsLive(), 0);
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[1].source = VelvaneAudioSource::system();
            s.channels.channels[1].isStreaming = true;
        });
    });
    // The provider reads the published snapshot and not the state, so an edit alone does not
    // change the mask. Code that changes a source or a streaming flag has to publish the snapshot
    // too.
    EXPECT_EQ(callbacks.channelsLive(), 0);  // not yet published to the real-time paths
    f.onMain([](HostEngine& e) { e.channels().publishAudioSnapshot({}, false); });
    // One bit per channel: channel 1 alone gives 1 << 1 = 2.
    EXPECT_EQ(callbacks.channelsLive(), 2);
}

TEST(SafeSource, TestTrackThenExistingChosenFileThenNone) {
    EngineFixture f;
    const auto folder = testing::freshTestFolder();
    // One letter is enough: the test needs the file to exist, not to be playable.
    std::ofstream(folder / "chosen.wav") << "x";
    f.onMain([&](HostEngine& e) {
        e.edit(StateGroup::party, [&](HostPublishedState& s) {
            s.party.testTracks = {{protocol::Uuid::random(), (folder / "missing.wav").string(), "Missing"}};
        });
    });
    // The only test track points to a file that does not exist and is passed over, and no file has
    // been chosen yet, so there is nothing to fall back on.
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tools().safeSource(); }), std::nullopt);
    f.onMain([&](HostEngine& e) {
        e.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileURL = folder / "chosen.wav"; });
    });
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tools().safeSource(); }), VelvaneAudioSource::chosenFile());
}

}  // namespace
}  // namespace velvane::engine
