// A host stall as the phones see it. Each kind of source plays on red on its own paced thread,
// on virtual time together with the engine's queues (the frames go through the engine's frame
// gate to the send path), and its thread is stalled once: it wakes 50, 100, 120, 300 or
// 1,000 ms late, as on a busy machine or after a page fault. What red sends must keep one
// 20 ms grid: no frame shares a time with another or steps back, the sequence runs on without a
// gap, and the only pair of frames not 20 ms apart is one forward re-anchor, counted in the
// send metrics with what the source skipped.

#include "audio/helpers/fake_audio_file_decoder.h"
#include "engine/helpers/send_frames.h"
#include "engine/helpers/sources_fixture.h"
#include "platform/helpers/virtual_time_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

constexpr std::uint64_t kFrameNs = 20'000'000;

// The next sleep of any paced thread made through it ends `pendingNs` late (once).
struct StallSwitch {
    std::atomic<std::uint64_t> pendingNs{0};
};

class StallingWaiter final : public platform::PacingWaiter {
public:
    StallingWaiter(std::unique_ptr<platform::PacingWaiter> inner, StallSwitch& stalls)
        : inner_(std::move(inner)), stalls_(stalls) {}
    void sleepUntil(platform::HostNanos deadlineNs) override {
        inner_->sleepUntil(deadlineNs + stalls_.pendingNs.exchange(0));
    }
    void waitForSignal(std::chrono::nanoseconds timeout) override { inner_->waitForSignal(timeout); }
    void signal() override { inner_->signal(); }
    void willStartThread() override { inner_->willStartThread(); }
    void threadBegins() override { inner_->threadBegins(); }
    void threadEnds() override { inner_->threadEnds(); }

private:
    std::unique_ptr<platform::PacingWaiter> inner_;
    StallSwitch& stalls_;
};

enum class Kind { chosenFile, testTrack, crowdQueue, syncCheck, system };

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::chosenFile: return "chosen file";
    case Kind::testTrack: return "test track";
    case Kind::crowdQueue: return "Crowd Queue";
    case Kind::syncCheck: return "Sync Check";
    case Kind::system: return "system audio";
    }
    return "";
}

std::vector<std::int16_t> tone(std::size_t frames) {
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48000.0)));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

// One case: the engine with red streaming `kind`, its sources' threads in lockstep with the
// queues on one driver. The driver outlives the engine and lets the threads go first.
struct StallParty {
    platform::testing::VirtualTimeDriver driver;
    StallSwitch stalls;
    testing::SourcesFixture s{testing::SourcesFixture::Options{
        testing::Timing::virtualTime, testing::SourceThreads::free,
        [this](HostEngineEnvironment& env) {
            env.makePacingWaiter = [this] { return std::make_unique<StallingWaiter>(driver.makeWaiter(), stalls); };
        },
        &driver.loop()}};
    std::map<std::uint32_t, protocol::VelvaneAudioFrame> sent;  // red's frames by sequence

    explicit StallParty(Kind kind) {
        s.f.prepare();
        s.f.startParty("Stalls");
        s.f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
        const auto file = s.makeFile("song.wav", audio::testing::fakeFile(tone(48000 * 10)));
        s.chooseFile(file);
        const auto track = s.addTestTrack("Warm-up", file);
        VelvaneAudioSource source = VelvaneAudioSource::system();
        switch (kind) {
        case Kind::chosenFile: source = VelvaneAudioSource::chosenFile(); break;
        case Kind::testTrack: source = VelvaneAudioSource::testTrack(track); break;
        case Kind::crowdQueue: source = VelvaneAudioSource::crowdQueue(); break;  // no song: paced silence
        case Kind::syncCheck: source = VelvaneAudioSource::syncCheck(); break;
        case Kind::system: break;
        }
        // Streamed as a start would, without the start's checks (the Crowd Queue has no folder).
        s.f.onMain([&](HostEngine& e) {
            e.edit(StateGroup::channels, [&](HostPublishedState& state) {
                state.channels.channels[0].source = source;
                state.channels.channels[0].isStreaming = true;
            });
            e.channels().publishAudioSnapshot({VelvaneChannel::red}, false);
            e.channels().reconcileSources();
        });
    }
    ~StallParty() { driver.releaseAll(); }

    // Runs `duration` in 20 ms steps, the system audio's tap delivering a frame each step, and
    // keeps what red sent.
    void run(std::chrono::milliseconds duration) {
        for (auto t = 0ms; t < duration; t += 20ms) {
            if (s.tap.running) s.tap.deliver(audio::kPCMFrameSampleFrames, 0.1f, -0.1f);
            driver.advance(20ms);
            for (const auto& frame : testing::sentFrames(s.f, VelvaneChannel::red)) sent[frame.sequence] = frame;
        }
    }
    [[nodiscard]] protocol::HostSendMetrics metrics() {
        return s.f.read([](HostEngine& e) { return e.network()->metricsSnapshot(); });
    }
};

struct Figures {
    std::size_t frames = 0;
    std::size_t gaps = 0;       // sequence numbers missing
    std::size_t offPairs = 0;   // consecutive frames not 20 ms apart
    std::size_t backwards = 0;  // of those, a time not after the one before
    std::uint64_t forwardNs = 0;
};

Figures figuresOf(const std::map<std::uint32_t, protocol::VelvaneAudioFrame>& sent) {
    Figures figures;
    figures.frames = sent.size();
    const protocol::VelvaneAudioFrame* previous = nullptr;
    for (const auto& [sequence, frame] : sent) {
        if (previous) {
            figures.gaps += sequence - previous->sequence - 1;
            if (frame.presentationNs != previous->presentationNs + kFrameNs) {
                ++figures.offPairs;
                if (frame.presentationNs <= previous->presentationNs) {
                    ++figures.backwards;
                } else {
                    figures.forwardNs += frame.presentationNs - previous->presentationNs - kFrameNs;
                }
            }
        }
        previous = &frame;
    }
    return figures;
}

TEST(SendStalls, AStalledSourceKeepsItsChannelsGridButForOneCountedForwardReanchor) {
    for (Kind kind : {Kind::chosenFile, Kind::testTrack, Kind::crowdQueue, Kind::syncCheck, Kind::system}) {
        for (std::uint64_t stallMs : {50, 100, 120, 300, 1000}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", stalled " + std::to_string(stallMs) + " ms");
            StallParty party(kind);
            party.run(1000ms);
            ASSERT_GT(party.sent.size(), 40u) << "the source plays";
            const auto before = figuresOf(party.sent);
            EXPECT_EQ(before.offPairs, 0u) << "before the stall";
            party.stalls.pendingNs = stallMs * 1'000'000;
            party.run(1000ms + std::chrono::milliseconds(stallMs));
            const auto figures = figuresOf(party.sent);
            const auto metrics = party.metrics();
            std::printf("%-12s stall %4llu ms: %zu frames, %zu pairs off 20 ms (%zu backwards), %zu sequence gaps, "
                        "%llu re-anchors (+%.1f ms), %llu skipped, %llu dropped\n",
                        nameOf(kind), static_cast<unsigned long long>(stallMs), figures.frames, figures.offPairs,
                        figures.backwards, figures.gaps, static_cast<unsigned long long>(metrics.reanchors[0]),
                        static_cast<double>(figures.forwardNs) / 1e6,
                        static_cast<unsigned long long>(metrics.skippedFrames[0]),
                        static_cast<unsigned long long>(metrics.droppedFrames[0]));

            EXPECT_EQ(party.sent.begin()->first, 1u) << "the run's first frame";
            EXPECT_EQ(figures.gaps, 0u);
            EXPECT_EQ(figures.backwards, 0u);
            EXPECT_LE(figures.offPairs, 1u);
            EXPECT_EQ(metrics.reanchors[0], figures.offPairs) << "every move of the grid is counted";
            // What the source skipped is the grid's move, in whole frames.
            EXPECT_EQ(metrics.skippedFrames[0], (figures.forwardNs + kFrameNs / 2) / kFrameNs);
            if (stallMs < 200 && kind != Kind::system) {
                EXPECT_EQ(figures.offPairs, 0u) << "a stall under 200 ms keeps the grid";
            }
            if (stallMs >= 300) EXPECT_EQ(figures.offPairs, 1u) << "a long stall skips, once";
        }
    }
}

}  // namespace
}  // namespace velvane::engine
