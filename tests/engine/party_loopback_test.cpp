// A whole party on the real engine and network core, on virtual time, with scripted guests
// and a DJ on loopback.
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneMessage;
using T = protocol::VelvaneMessageType;
using testing::EngineFixture;

// The welcome's kinds among the messages a guest received.
std::vector<VelvaneMessage> welcomeKinds(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::vector<VelvaneMessage> out;
    for (const auto& bytes : datagrams) {
        for (auto& message : VelvaneMessage::decodeAll(bytes)) {
            const auto type = message.messageType();
            if (type == T::queueState || type == T::syncCheckState || type == T::channelCaption ||
                type == T::hostChannelsLive) {
                out.push_back(std::move(message));
            }
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> partyEvents(const HostPublishedState& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : s.logs.partyEvents) out.emplace_back(e.kind, e.detail);
    return out;
}

TEST(PartyLoopback, AWholePartyWithGuestsAndADJ) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    f.confirmPublished();
    const auto session = f.read([](HostEngine& e) { return e.network()->sessionID(); });
    // Captions before any guest is known, so only the welcome carries them.
    f.onMain([](HostEngine& e) {
        e.channels().setChannelCaption("Warm up", VelvaneChannel::red);
        e.channels().setChannelCaption("Chill", VelvaneChannel::blue);
    });

    // Hello: helloAck with the party's session and Opus at 144000.
    auto anna = f.guest();
    anna->hello("Anna");
    auto ack = anna->receiveKind<VelvaneMessage::HelloAck>(f.pump());
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->sessionID, session);
    ASSERT_TRUE(ack->config);
    EXPECT_EQ(ack->config->codec, 1);
    EXPECT_EQ(ack->config->bitrate, 144000u);

    // Subscribe: the welcome, in order.
    anna->subscribe(1);
    const auto welcome =
        welcomeKinds(anna->collectUntil([](const auto& got) { return welcomeKinds(got).size() >= 4; }, f.pump()));
    ASSERT_EQ(welcome.size(), 4u);
    EXPECT_EQ(welcome[0].messageType(), T::syncCheckState);
    EXPECT_EQ(welcome[1], VelvaneMessage(VelvaneMessage::ChannelCaption{{0, "Warm up"}}));
    EXPECT_EQ(welcome[2], VelvaneMessage(VelvaneMessage::ChannelCaption{{2, "Chill"}}));
    EXPECT_EQ(welcome[3], VelvaneMessage(VelvaneMessage::HostChannelsLive{0, 0}));

    // The roster, sorted, with its party-log events.
    auto ben = f.guest();
    ben->hello("ben");
    ASSERT_TRUE(f.waitUntil([&] {
        const auto s = f.state();
        return s.guests.guests.size() == 2 && s.guests.guests[0].channel.has_value();
    }));
    auto s = f.state();
    EXPECT_EQ(s.guests.guests[0].name, "Anna");
    EXPECT_EQ(s.guests.guests[1].name, "ben");
    EXPECT_EQ(s.party.peakListeners, 2);

    // Leave and reconnect.
    anna->send(VelvaneMessage::Goodbye{anna->id()});
    ASSERT_TRUE(f.waitUntil([&] { return f.state().guests.guests.size() == 1; }));
    anna->hello("Anna");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().guests.guests.size() == 2; }));
    s = f.state();
    const std::vector<std::pair<std::string, std::string>> expected{
        {"guest-join", "Anna GREEN"}, {"guest-join", "ben picking a channel"}, {"guest-leave", "Anna"},
        {"reconnect", "Anna"}};
    auto logged = partyEvents(s);
    logged.erase(std::remove_if(logged.begin(), logged.end(), [](const auto& e) { return e.first == "sync-quality"; }),
                 logged.end());
    EXPECT_EQ(logged, expected);

    // A DJ says hello, then stops answering; the party's end still tells it.
    auto dj = f.guest();
    dj->djHello("Booth");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 1; }));
    EXPECT_EQ(f.state().djs.pendingDJs[0].name, "Booth");

    // The host kicks ben: the next snapshot logs no leave for him.
    const auto benID = ben->id();
    f.onMain([&](HostEngine& e) {
        EngineTestAccess::noteGuestKicked(e, benID);
        e.network()->kickGuest(benID);
    });
    ASSERT_TRUE(f.waitUntil([&] { return f.state().guests.guests.size() == 1; }));
    f.advance(300ms);
    for (const auto& [kind, detail] : partyEvents(f.state())) EXPECT_FALSE(kind == "guest-leave" && detail == "ben");

    f.onMain([](HostEngine& e) { e.newParty(); });
    auto decision = dj->receiveKind<VelvaneMessage::DJDecision>(f.pump());
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->djID, dj->id());
    EXPECT_EQ(decision->status, 3);
    EXPECT_EQ(decision->reason, 2);
    EXPECT_EQ(decision->channel, 255);
    EXPECT_EQ(f.state().party.partyPhase, HostPartyPhase::setup);
    EXPECT_TRUE(f.state().guests.guests.empty());

    // The kicked guest joins the next party at once.
    f.startParty("Roof again");
    const auto next = f.read([](HostEngine& e) { return e.network()->sessionID(); });
    EXPECT_NE(next, session);
    (void)ben->collect(100ms, f.pump());  // what the first party sent him
    ben->target(f.port());
    ben->hello("ben");
    auto again = ben->receiveKind<VelvaneMessage::HelloAck>(f.pump());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sessionID, next);
    ASSERT_TRUE(f.waitUntil([&] { return f.state().guests.guests.size() == 1; }));
    EXPECT_EQ(partyEvents(f.state()).front(), (std::pair<std::string, std::string>{"guest-join", "ben picking a channel"}));
}

}  // namespace
}  // namespace velvane::engine
