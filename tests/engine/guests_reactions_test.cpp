// Reactions on the real engine: bubbles (eight a channel, ids rising, the generator's draws in
// order, gone after their duration), the paced summary, and a flood that must not flood the
// main queue.
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::Uuid;
using testing::EngineFixture;
using testing::Timing;

const std::string kFire = "\U0001F525";
const std::string kHeart = "\u2764\uFE0F";

// Every draw of the first bubble at the low end, of the second at the high end, and so on,
// recording each range asked for.
struct ScriptedRandom {
    std::shared_ptr<std::vector<std::pair<double, double>>> asked = std::make_shared<std::vector<std::pair<double, double>>>();
    std::function<double(double, double)> fn() {
        return [asked = asked](double low, double high) {
            asked->emplace_back(low, high);
            return ((asked->size() - 1) / 4) % 2 ? high : low;
        };
    }
};

EngineFixture::Options withRandom(ScriptedRandom& random, Timing timing = Timing::virtualTime) {
    EngineFixture::Options options;
    options.timing = timing;
    options.adjust = [fn = random.fn()](HostEngineEnvironment& env) { env.bubbleRandom = fn; };
    return options;
}

std::size_t bubbles(const HostPublishedState& s, VelvaneChannel channel) {
    auto it = s.party.channelBubbles.find(channel);
    return it == s.party.channelBubbles.end() ? 0 : it->second.size();
}

TEST(ReactionBubbles, EightAChannelIdsRisingDrawsInOrderGoneAfterDuration) {
    ScriptedRandom random;
    EngineFixture f(withRandom(random));
    f.prepare();
    f.startParty("Roof");
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    const auto guest = Uuid::random();
    for (int i = 0; i < 9; ++i) callbacks.onReaction(guest, kFire, 1);
    callbacks.onReaction(guest, kHeart, 2);
    callbacks.onReaction(guest, kFire, 3);        // no channel: nobody counts it
    callbacks.onReaction(guest, "ab", 0);         // not one emoji
    callbacks.onReaction(guest, kFire + kFire, 0);
    f.runDue();
    f.advance(100ms);

    auto s = f.state();
    const auto& green = s.party.channelBubbles.at(VelvaneChannel::green);
    ASSERT_EQ(green.size(), 8u);
    for (std::size_t i = 1; i < green.size(); ++i) EXPECT_GT(green[i].id, green[i - 1].id);
    EXPECT_EQ(bubbles(s, VelvaneChannel::blue), 1u);
    EXPECT_EQ(bubbles(s, VelvaneChannel::red), 0u);
    EXPECT_EQ(s.party.channelBubbles.at(VelvaneChannel::blue)[0].emoji, kHeart);
    EXPECT_EQ(s.party.reactionSummary.total, 10);
    // Four draws a bubble, in table order, over the closed ranges.
    ASSERT_GE(random.asked->size(), 8u);
    EXPECT_EQ((*random.asked)[0], std::make_pair(0.12, 0.88));
    EXPECT_EQ((*random.asked)[1], std::make_pair(-0.16, 0.16));
    EXPECT_EQ((*random.asked)[2], std::make_pair(28.0, 44.0));
    EXPECT_EQ((*random.asked)[3], std::make_pair(2.0, 3.2));
    EXPECT_EQ(green[0].xNorm, 0.12);
    EXPECT_EQ(green[0].drift, -0.16);
    EXPECT_EQ(green[0].size, 28.0);
    EXPECT_EQ(green[0].duration, 2.0);
    EXPECT_EQ(green[1].xNorm, 0.88);
    EXPECT_EQ(green[1].duration, 3.2);

    // Bubbles of 2.0 s are gone at the first prune 2.0 s after their birth, the others stay.
    f.advance(1800ms);
    f.onMain([](HostEngine& e) { EngineTestAccess::pruneReactionBubbles(e); });
    EXPECT_EQ(bubbles(f.state(), VelvaneChannel::green), 8u);
    f.advance(100ms);
    f.onMain([](HostEngine& e) { EngineTestAccess::pruneReactionBubbles(e); });
    s = f.state();
    EXPECT_EQ(bubbles(s, VelvaneChannel::green), 4u);
    for (const auto& b : s.party.channelBubbles.at(VelvaneChannel::green)) EXPECT_EQ(b.duration, 3.2);
    f.advance(1200ms);
    f.onMain([](HostEngine& e) { EngineTestAccess::pruneReactionBubbles(e); });
    EXPECT_EQ(bubbles(f.state(), VelvaneChannel::green), 0u);

    // Nine bubbles on one channel leave eight, the first one gone.
    const auto serial = f.read([](HostEngine& e) { return EngineTestAccess::reactionBubbleSerial(e); });
    EXPECT_EQ(serial, 9u);
    f.onMain([](HostEngine& e) {
        for (int i = 0; i < 9; ++i) EngineTestAccess::addReactionBubble(e, kFire, VelvaneChannel::red);
    });
    s = f.state();
    ASSERT_EQ(bubbles(s, VelvaneChannel::red), 8u);
    EXPECT_EQ(s.party.channelBubbles.at(VelvaneChannel::red).front().id, serial + 2);
    EXPECT_EQ(s.party.channelBubbles.at(VelvaneChannel::red).back().id, serial + 9);

    // Ids keep rising across parties.
    f.onMain([](HostEngine& e) { e.newParty(); });
    f.startParty("Roof again");
    callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    callbacks.onReaction(guest, kFire, 0);
    f.advance(100ms);
    EXPECT_EQ(f.state().party.channelBubbles.at(VelvaneChannel::red).back().id, serial + 10);
}

TEST(ReactionBubbles, NothingInSetupOrAfterTheEnd) {
    EngineFixture f;
    f.prepare();
    f.advance(3s);  // the crowd tick and the flush run, and publish nothing in setup
    EXPECT_EQ(f.read([](HostEngine& e) { return EngineTestAccess::reactionSummaryPublications(e); }), 0u);
    f.startParty("Roof");
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    // The first reaction's bubble is drained at once; the second's drain waits its 50 ms and
    // comes after the end, which leaves the board clear.
    callbacks.onReaction(Uuid::random(), kHeart, 1);
    f.runDue();
    callbacks.onReaction(Uuid::random(), kHeart, 1);
    f.runDue();
    EXPECT_EQ(f.read([](HostEngine& e) { return EngineTestAccess::reactionBubbleSerial(e); }), 1u);
    f.onMain([](HostEngine& e) { e.endParty(); });
    callbacks.onReaction(Uuid::random(), kFire, 0);
    f.advance(2s);
    const auto s = f.state();
    EXPECT_TRUE(s.party.channelBubbles.empty());
    EXPECT_EQ(s.party.reactionSummary.total, 0);
    EXPECT_EQ(f.read([](HostEngine& e) { return EngineTestAccess::reactionBubbleSerial(e); }), 1u);
}

TEST(ReactionSummary, PublicationsArePacedToFourASecond) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    const auto before = f.read([](HostEngine& e) { return EngineTestAccess::reactionSummaryPublications(e); });
    for (int i = 0; i < 100; ++i) {
        f.onMain([](HostEngine& e) { EngineTestAccess::publishReactionSummary(e); });
        f.advance(10ms);
    }
    // 1 s of calls every 10 ms (and the crowd tick's): one publication per 0.25 s, plus the first.
    const auto published = f.read([](HostEngine& e) { return EngineTestAccess::reactionSummaryPublications(e); }) - before;
    EXPECT_GE(published, 4u);
    EXPECT_LE(published, 5u);
}

// Fault: each reaction used to be a task of its own on the reactions queue, so a flood that
// queue could not keep up with piled up there one closure per reaction. They wait in the
// intake's inbox and the queue takes them in one task per burst, each counted as before; a
// reset still parts the reactions that came before it from those that came after.
TEST(ReactionIntake, AFloodWaitsAsOneTaskAndAResetPartsItsReactions) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    f.runDue();
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    const auto intake = f.read([](HostEngine& e) { return EngineTestAccess::reactionIntake(e); });
    const auto guest = Uuid::random();
    const auto waiting = f.loop().pendingCount();
    constexpr int kBurst = 1'000;
    for (int i = 0; i < kBurst; ++i) callbacks.onReaction(guest, i % 4 ? kFire : "ab", 1);
    EXPECT_LE(f.loop().pendingCount(), waiting + 1);
    f.runDue();
    EXPECT_EQ(intake->acceptedCount(), static_cast<std::uint64_t>(extras::VelvaneReactionHub::kMaxPending));
    EXPECT_EQ(intake->refusedCount(), static_cast<std::uint64_t>(kBurst) - extras::VelvaneReactionHub::kMaxPending);
    EXPECT_EQ(intake->totals()->lifetimeTotal, extras::VelvaneReactionHub::kMaxPending);

    // Three taken before the reset are wiped by it; two after it are the new totals.
    f.advance(300ms);  // a flush empties the hub's batch
    for (int i = 0; i < 3; ++i) callbacks.onReaction(guest, kHeart, 0);
    intake->postReset();
    for (int i = 0; i < 2; ++i) callbacks.onReaction(guest, kHeart, 2);
    f.runDue();
    EXPECT_EQ(intake->totals()->lifetimeTotal, 2);
    EXPECT_EQ(intake->acceptedCount() + intake->refusedCount(), static_cast<std::uint64_t>(kBurst) + 5);
}

// Fault: every valid reaction used to post a bubble and a summary publication to the main
// queue, even when the hub had dropped it at its cap. Only reactions the hub took make
// bubbles; the bubbles waiting and the publications stay bounded whatever arrives.
class ReactionFlood : public ::testing::TestWithParam<Timing> {};

TEST_P(ReactionFlood, HundredThousandReactionsKeepTheMainQueueBounded) {
    ScriptedRandom random;
    EngineFixture f(withRandom(random, GetParam()));
    f.prepare();
    f.startParty("Roof");
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    const auto publishedBefore = f.read([](HostEngine& e) { return EngineTestAccess::reactionSummaryPublications(e); });
    const auto startNs = f.read([](HostEngine& e) { return e.environment().hostClock.nowNs(); });

    // Every bubble the main queue adds, and the longest bubble list it ever showed.
    struct Watch : EngineStateObserver {
        HostEngine* engine = nullptr;
        std::size_t longest = 0;
        void stateChanged(StateGroup group) override {
            if (group != StateGroup::party) return;
            for (const auto& [channel, list] : engine->state().party.channelBubbles) longest = std::max(longest, list.size());
        }
    } watch;
    f.onMain([&](HostEngine& e) {
        watch.engine = &e;
        e.addObserver(&watch);
    });

    // Each reaction from a guest of its own: made-up ids, one random id with the reaction's
    // number in its last bytes (no system call a reaction).
    constexpr int kFlood = 100'000;
    auto id = Uuid::random().bytes();
    for (int i = 0; i < kFlood; ++i) {
        for (int b = 0; b < 4; ++b) id[12 + b] = static_cast<std::uint8_t>(i >> (8 * b));
        callbacks.onReaction(Uuid(id), i % 2 ? kFire : kHeart, static_cast<std::uint8_t>(i % 3));
        if (i % 10'000 == 0) f.runDue();  // the main queue keeps answering during the flood
    }
    ASSERT_TRUE(f.waitUntil([&] {
        return f.read([](HostEngine& e) { return EngineTestAccess::reactionIntake(e)->acceptedCount() + EngineTestAccess::reactionIntake(e)->refusedCount(); }) ==
               static_cast<std::uint64_t>(kFlood);
    }, 30s));
    // Let the last drains and a flush or two run.
    (void)f.waitUntil([] { return false; }, 400ms);

    const auto accepted = f.read([](HostEngine& e) { return EngineTestAccess::reactionIntake(e)->acceptedCount(); });
    const auto serial = f.read([](HostEngine& e) { return EngineTestAccess::reactionBubbleSerial(e); });
    const auto published = f.read([](HostEngine& e) { return EngineTestAccess::reactionSummaryPublications(e); }) - publishedBefore;
    EXPECT_LT(accepted, static_cast<std::uint64_t>(kFlood) / 10);  // the hub's cap took most of it away
    EXPECT_LE(serial, accepted);                                     // only taken reactions make bubbles
    EXPECT_LE(watch.longest, 8u);
    const auto s = f.state();
    for (auto channel : protocol::kAllChannels) EXPECT_LE(bubbles(s, channel), 8u);
    // Publications: four a second of the engine's clock at most (and the first), whatever the
    // flood's size.
    const auto elapsedNs = f.read([](HostEngine& e) { return e.environment().hostClock.nowNs(); }) - startNs;
    EXPECT_LE(published, 2 + 4 * (elapsedNs / 1'000'000'000 + 1));
    f.onMain([&](HostEngine& e) { e.removeObserver(&watch); });
}

INSTANTIATE_TEST_SUITE_P(Timings, ReactionFlood, ::testing::Values(Timing::virtualTime, Timing::threads),
                         [](const auto& info) { return info.param == Timing::threads ? "Threads" : "VirtualTime"; });

}  // namespace
}  // namespace velvane::engine
