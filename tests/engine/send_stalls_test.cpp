// A host stall as the phones see it. Each kind of source plays on red on its own paced thread,
// on virtual time together with the engine's queues (the frames go through the engine's frame
// gate to the send path), and its thread is stalled once: it wakes 50, 100, 120, 300 or
// 1,000 ms late, as on a busy machine or after a page fault. What red sends must keep one
// 20 ms grid: no frame shares a time with another or steps back, the sequence runs on without a
// gap, and the only pair of frames not 20 ms apart is one forward re-anchor, counted in the
// send metrics with what the source skipped. And red's source switched 40 times in 8 s, each
// new source's thread late after its first frame (a new thread on a busy machine): every guest
// gets every frame of each new run, numbered from 1, on one grid.

#include "audio/helpers/fake_audio_file_decoder.h"
#include "engine/helpers/send_frames.h"
#include "engine/helpers/sources_fixture.h"
#include "protocol/frame_reassembler.h"

#include <sys/socket.h>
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

// A phone on red: the frames it got, in arrival order, read without waiting.
struct Phone {
    std::unique_ptr<network::testing::ScriptedPeer> peer;
    protocol::FrameReassembler reassembler;
    std::vector<protocol::VelvaneAudioFrame> frames;

    void drain() {
        std::vector<std::uint8_t> buffer(2048);
        for (;;) {
            const ssize_t n = ::recv(peer->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) return;
            for (auto& message : protocol::VelvaneMessage::decodeAll(
                     std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
                if (const auto* audio = message.as<protocol::VelvaneMessage::Audio>()) {
                    if (auto frame = reassembler.add(audio->packet, 0)) frames.push_back(std::move(*frame));
                }
            }
        }
    }
};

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
    std::vector<std::unique_ptr<Phone>> guests;                     // on red, on loopback
    protocol::Uuid track;
    std::size_t steps_ = 0;

    // guestCount guests on red, subscribed before it streams.
    explicit StallParty(Kind kind, std::size_t guestCount = 0) {
        s.f.prepare();
        s.f.startParty("Stalls");
        s.f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
        const auto file = s.makeFile("song.wav", audio::testing::fakeFile(tone(48000 * 10)));
        s.chooseFile(file);
        track = s.addTestTrack("Warm-up", file);
        for (std::size_t i = 0; i < guestCount; ++i) {
            guests.push_back(std::make_unique<Phone>(Phone{s.f.guest(), {}, {}}));
            guests.back()->peer->hello("Guest");
            guests.back()->peer->subscribe(0);
        }
        EXPECT_TRUE(s.f.waitUntil([&] {
            return s.f.read([](HostEngine& e) { return e.channels().listenerCount(VelvaneChannel::red); }) ==
                   static_cast<std::int64_t>(guestCount);
        }));
        const auto source = sourceOf(kind);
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

    [[nodiscard]] VelvaneAudioSource sourceOf(Kind kind) const {
        switch (kind) {
        case Kind::chosenFile: return VelvaneAudioSource::chosenFile();
        case Kind::testTrack: return VelvaneAudioSource::testTrack(track);
        case Kind::crowdQueue: return VelvaneAudioSource::crowdQueue();  // no song: paced silence
        case Kind::syncCheck: return VelvaneAudioSource::syncCheck();
        case Kind::system: break;
        }
        return VelvaneAudioSource::system();
    }

    // Runs `duration` in 20 ms steps, the system audio's tap delivering a frame each step, and
    // keeps what red sent and what the guests got (they say hello each second, as phones do).
    void run(std::chrono::milliseconds duration) {
        for (auto t = 0ms; t < duration; t += 20ms) {
            if (s.tap.running) s.tap.deliver(audio::kPCMFrameSampleFrames, 0.1f, -0.1f);
            driver.advance(20ms);
            for (const auto& frame : testing::sentFrames(s.f, VelvaneChannel::red)) sent[frame.sequence] = frame;
            if (++steps_ % 50 == 0) {
                for (auto& guest : guests) guest->peer->hello("Guest");
            }
            for (auto& guest : guests) guest->drain();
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
            if (stallMs >= 300) {
                EXPECT_EQ(figures.offPairs, 1u) << "a long stall skips, once";
            }
        }
    }
}

// Fault: a switched channel's new source came late after its first frames (its thread just
// started), and those frames were stamped with the time they came while the next kept their
// media time: the new run's times stepped back, and phones dropped the frames that overlapped.
TEST(SendStalls, RapidSourceSwitchesGiveEveryGuestEveryFrameOfEachNewRunOnOneGrid) {
    StallParty party(Kind::chosenFile, 2);
    party.run(200ms);
    for (int i = 0; i < 40; ++i) {
        const auto next = party.sourceOf(i % 2 == 0 ? Kind::testTrack : Kind::chosenFile);
        party.s.f.onMain([&](HostEngine& e) { e.channels().chooseSource(next, VelvaneChannel::red); });
        party.stalls.pendingNs = 60'000'000;  // the new source's thread, after its first frame
        party.run(i + 1 < 40 ? 200ms : 1000ms);
    }
    for (std::size_t g = 0; g < party.guests.size(); ++g) {
        SCOPED_TRACE("guest " + std::to_string(g));
        const auto& frames = party.guests[g]->frames;
        // Cut into runs where the numbering starts again.
        std::vector<std::vector<protocol::VelvaneAudioFrame>> runs;
        for (const auto& frame : frames) {
            if (frame.sequence == 1 || runs.empty()) runs.emplace_back();
            runs.back().push_back(frame);
        }
        ASSERT_EQ(runs.size(), 41u);
        std::size_t gaps = 0, offPairs = 0, backwards = 0;
        for (const auto& run : runs) {
            EXPECT_EQ(run.front().sequence, 1u);
            for (std::size_t i = 1; i < run.size(); ++i) {
                gaps += run[i].sequence != run[i - 1].sequence + 1 ? 1 : 0;
                offPairs += run[i].presentationNs != run[i - 1].presentationNs + kFrameNs ? 1 : 0;
                backwards += run[i].presentationNs <= run[i - 1].presentationNs ? 1 : 0;
            }
        }
        std::printf("guest %zu: %zu frames in %zu runs, %zu sequence gaps, %zu pairs off 20 ms (%zu backwards), %zu "
                    "frames in the last second\n",
                    g, frames.size(), runs.size(), gaps, offPairs, backwards, runs.back().size());
        EXPECT_EQ(gaps, 0u);
        EXPECT_EQ(offPairs, 0u);
        // The last run: a second of the new source, every frame from 1.
        EXPECT_GE(runs.back().size(), 50u);
        EXPECT_EQ(runs.back().back().sequence, runs.back().size());
    }
    EXPECT_EQ(party.guests[0]->frames.size(), party.guests[1]->frames.size());
}

}  // namespace
}  // namespace velvane::engine
