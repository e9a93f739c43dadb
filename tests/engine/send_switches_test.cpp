// A channel's source switched while it streams, on the real engine in virtual time: the
// sources' frames go through the engine's frame gate to the send path as a source's thread hands
// them over, and red switches source 40 times at awkward moments (right after a frame was cut,
// with the old source's last frame still waiting in the gate, mid-period, just before a cut),
// the new source's first frame coming at once, a little later, or with a media time behind the
// switch, and once with the buffer delay shrinking at the switch. The phones must never play
// two runs at once: each new run's first frame is presented at least one frame (20 ms) after
// the old run's last.
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/send_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>

namespace velvane::engine::send_switches {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioFrame;
using protocol::VelvaneAudioSource;
using engine::testing::EngineFixture;
constexpr auto kRed = protocol::VelvaneChannel::red;

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kFrameNs = 20 * kMs;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// A paced source: it cuts a frame every 20 ms from its first media time on, and hands it to
// the gate the moment it is cut, until its stop reaches its thread.
struct Player {
    VelvaneAudioSource source;
    std::uint64_t nextCutNs = 0;
    std::uint64_t stopNs = kNever;  // no cut at or after this
};

enum class Moment { afterCut, oldFrameQueued, midPeriod, justBeforeCut };

const char* nameOf(Moment moment) {
    switch (moment) {
    case Moment::afterCut: return "right after a cut";
    case Moment::oldFrameQueued: return "old frame still queued";
    case Moment::midPeriod: return "mid-period";
    case Moment::justBeforeCut: return "just before a cut";
    }
    return "";
}

class Switches {
public:
    Switches() {
        EngineFixture::Options options;
        options.publish = false;
        f_ = std::make_unique<EngineFixture>(options);
        f_->prepare();
        f_->startParty("Switches");
    }

    [[nodiscard]] std::uint64_t now() { return f_->loop().clock().nowNs(); }

    // Red streams `source` from now on, its sequence reset, as a source switch publishes it;
    // the delay changes with it when given.
    void switchTo(const VelvaneAudioSource& source, std::optional<double> delayMs = std::nullopt) {
        engine::testing::publishChannels(
            *f_,
            [&](ChannelsState& s) {
                s.channels[0].source = source;
                s.channels[0].isStreaming = true;
                if (delayMs) s.bufferDelayMs = *delayMs;
            },
            {kRed});
    }

    // Every player cuts what is due now into the gate; `drain`: the audio queue then runs.
    void cut(bool drain = true) {
        for (auto& player : players_) {
            while (player.nextCutNs <= now() && player.nextCutNs < player.stopNs) {
                EngineTestAccess::deliverToGate(*f_->engine, player.source, pcm_, player.nextCutNs);
                player.nextCutNs += kFrameNs;
            }
        }
        if (drain) settle();
    }
    void settle() {
        f_->runDue();
        collect();
    }
    // Runs `duration` in 1 ms steps.
    void run(std::chrono::milliseconds duration) {
        for (auto t = 0ms; t < duration; t += 1ms) {
            f_->advance(1ms);
            cut();
        }
    }
    // Runs in 1 ms steps up to targetNs, where nothing is cut yet.
    void runTo(std::uint64_t targetNs) {
        while (now() < targetNs) {
            f_->advance(1ms);
            if (now() < targetNs) cut();
        }
    }

    Player& add(Player player) { return players_.emplace_back(player); }
    void stopAll(std::uint64_t atNs) {
        for (auto& player : players_) player.stopNs = std::min(player.stopNs, atNs);
    }

    // Red's frames as the core was handed them, in order (read after every step: the core
    // keeps the last 50).
    [[nodiscard]] const std::vector<VelvaneAudioFrame>& red() const { return red_; }

private:
    void collect() {
        const auto recent = engine::testing::sentFrames(*f_, kRed);
        auto from = recent.begin();
        if (!red_.empty()) {
            const auto& last = red_.back();
            const auto seen = std::find_if(recent.rbegin(), recent.rend(), [&](const VelvaneAudioFrame& frame) {
                return frame.sequence == last.sequence && frame.presentationNs == last.presentationNs;
            });
            ASSERT_NE(seen, recent.rend()) << "more than the history's frames in one step";
            from = seen.base();
        }
        red_.insert(red_.end(), from, recent.end());
    }

    std::unique_ptr<EngineFixture> f_;
    std::deque<Player> players_;  // a player stays where it is
    std::vector<VelvaneAudioFrame> red_;
    const std::vector<std::uint8_t> pcm_ = engine::testing::toneFrame();
};

// Fault: a new run laid its grid from its first frame's own time, whatever the old run had
// sent: a new source whose frames began within the old one's last frame (in 10 of 29 switches)
// was presented over it, and phones played both at once for a moment.
TEST(SendSwitches, ANewRunIsPresentedOnlyAfterTheOldRunsLastFrameHasEnded) {
    const std::vector<VelvaneAudioSource> sources{VelvaneAudioSource::system(), VelvaneAudioSource::crowdQueue(),
                                                  VelvaneAudioSource::syncCheck(),
                                                  VelvaneAudioSource::testTrack(protocol::Uuid::random()),
                                                  VelvaneAudioSource::testTrack(protocol::Uuid::random())};
    // When the new source cuts its first frame, relative to the switch: at once, a little
    // later, or with a media time behind it (a source whose frames were already waiting).
    const std::vector<std::int64_t> newStartsMs{0, 1, 7, 13, 19, 23, -10, -30};
    const std::vector<Moment> moments{Moment::afterCut, Moment::oldFrameQueued, Moment::midPeriod,
                                      Moment::justBeforeCut};

    Switches s;
    std::size_t next = 0;
    s.switchTo(sources[next]);
    Player* playing = &s.add({sources[next], s.now() + 3 * kMs});
    s.run(200ms);
    std::size_t switches = 0;
    for (std::size_t i = 0; i < 40; ++i) {
        const Moment moment = moments[i % moments.size()];
        const std::int64_t newStartMs = newStartsMs[(i / moments.size() + i) % newStartsMs.size()];
        const bool shrink = i == 37;  // the delay shrinks from 750 to 300 ms with the switch
        SCOPED_TRACE("switch " + std::to_string(i) + ": " + nameOf(moment) + ", new source's first frame at " +
                     std::to_string(newStartMs) + " ms" + (shrink ? ", delay shrinking" : ""));

        switch (moment) {
        case Moment::afterCut:
            s.runTo(playing->nextCutNs);
            s.cut();
            break;
        case Moment::oldFrameQueued:
            s.runTo(playing->nextCutNs);
            s.cut(false);  // in the gate, its drain not yet run
            break;
        case Moment::midPeriod:
            s.runTo(playing->nextCutNs + 10 * kMs);
            s.cut();
            break;
        case Moment::justBeforeCut:
            s.runTo(playing->nextCutNs - kMs);
            s.cut();
            break;
        }

        // The switch back to the source before the last, every fifth time.
        next = i % 5 == 4 ? (next + sources.size() - 1) % sources.size() : (next + 1) % sources.size();
        s.switchTo(sources[next], shrink ? std::optional<double>(300) : std::nullopt);
        ++switches;
        // The old source's stop reaches its thread about a frame later; the new one starts.
        s.stopAll(s.now() + kFrameNs + kMs);
        playing = &s.add({sources[next], static_cast<std::uint64_t>(static_cast<std::int64_t>(s.now()) +
                                                                   newStartMs * static_cast<std::int64_t>(kMs))});
        s.cut();
        if (!shrink) {
            s.run(150ms);
            continue;
        }
        // The new run begins once the old one's last frame has played, 450 ms on; then the
        // channel restarts with the usual delay.
        s.run(700ms);
        s.switchTo(sources[next], 750);
        ++switches;
        s.run(150ms);
    }

    // Cut into runs where the numbering starts again.
    std::vector<std::vector<VelvaneAudioFrame>> runs;
    for (const auto& frame : s.red()) {
        if (frame.sequence == 1 || runs.empty()) runs.emplace_back();
        runs.back().push_back(frame);
    }
    ASSERT_EQ(runs.size(), switches + 1) << "every run sent frames";
    std::size_t overlapping = 0;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const auto oldLast = runs[r - 1].back().presentationNs;
        const auto newFirst = runs[r].front().presentationNs;
        EXPECT_GE(newFirst, oldLast + kFrameNs) << "the new run overlaps the old by "
                                                << static_cast<double>(oldLast + kFrameNs - newFirst) / 1e6 << " ms";
        overlapping += newFirst < oldLast + kFrameNs ? 1 : 0;
        for (std::size_t k = 1; k < runs[r].size(); ++k) {
            EXPECT_EQ(runs[r][k].presentationNs, runs[r][k - 1].presentationNs + kFrameNs) << "one grid per run";
        }
    }
    std::printf("%zu switches, %zu new runs overlapping the old\n", switches, overlapping);
}

}  // namespace
}  // namespace velvane::engine::send_switches
