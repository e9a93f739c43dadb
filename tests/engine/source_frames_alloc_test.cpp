// The way of a source's frame to the send path allocates nothing per frame: the cut of
// samples into frames, and, on the thread that delivers them, the pacing, the source's frame
// callback, the gate's copy into its slot and the post of its drain (the audio queue's own
// bookkeeping of the post aside: here the queue runs the drain at once) up to the send path's
// door. Counted with this binary's own global operator new, on the delivering thread only
// (decoding and conversion, upstream of the cut, and the test's own work run elsewhere or
// outside the count).

#include "audio/capture/system_audio_source.h"
#include "audio/core/pcm16_frame_accumulator.h"
#include "audio/helpers/fake_system_audio_tap.h"
#include "audio/sources/sync_check_click_source.h"
#include "engine/source_frame_gate.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <semaphore>
#include <vector>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
thread_local bool tCounted = false;  // this thread's allocations are counted while gCounting
}  // namespace

// The replaced pair is malloc and free underneath, which g++ cannot see once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (tCounted && gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velvane::engine {
namespace {

using protocol::VelvaneAudioSource;

constexpr int kWarmUpFrames = 5;
constexpr int kCountedFrames = 50;

// A paced thread takes one slot per permit: its waits end only when the test (or a signal)
// gives one. Nothing allocates while waiting.
class StepWaiter final : public platform::PacingWaiter {
public:
    void sleepUntil(platform::HostNanos) override { permits_.acquire(); }
    void waitForSignal(std::chrono::nanoseconds) override { permits_.acquire(); }
    void signal() override { permits_.release(); }

private:
    std::counting_semaphore<1 << 20> permits_{0};
};

// The audio queue as the gate sees it, running each drain at once on the delivering thread.
class InlineQueue final : public platform::TaskQueue {
public:
    [[nodiscard]] const std::string& label() const noexcept override { return label_; }
    void post(platform::Task task) override { run(task); }
    void postAfter(std::chrono::nanoseconds, platform::Task) override { std::abort(); }
    void sync(platform::Task task) override { run(task); }
    [[nodiscard]] bool isCurrent() const noexcept override { return tRunning; }
    [[nodiscard]] platform::TimerHandle repeating(std::chrono::nanoseconds, platform::Task) override { std::abort(); }

private:
    static void run(platform::Task& task) {
        tRunning = true;
        task();
        tRunning = false;
    }
    static inline thread_local bool tRunning = false;
    const std::string label_ = "audio";
};

// The gate as the engine makes it, its sink standing at the send path's door.
struct Door {
    std::vector<VelvaneAudioSource> seen;
    std::binary_semaphore arrived{0};
    InlineQueue audioQueue;
    SourceFrameGate gate{audioQueue, [this](const VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                                            std::uint64_t) {
                             tCounted = true;
                             if (pcm.size() != audio::kPCMFrameBytes || seen.size() == seen.capacity()) std::abort();
                             seen.push_back(source);
                             arrived.release();
                         }};
    Door() { seen.reserve(kWarmUpFrames + kCountedFrames + 8); }
    void connect(audio::PacedSource& source, VelvaneAudioSource which) {
        source.onFrame = [this, which](std::span<const std::uint8_t> pcm, std::uint64_t ns) {
            gate.deliver(which, pcm, ns);
        };
    }
};

// Frames `frames` times, each by `next` (which lets the source's thread deliver one), waiting
// for each; returns the allocations counted on the delivering thread.
template <typename Next>
long countedFrames(Door& door, int frames, Next&& next) {
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < frames; ++i) {
        next();
        door.arrived.acquire();
    }
    gCounting = false;
    return gAllocations.load();
}

TEST(SourceFramePath, CuttingFramesAllocatesNothing) {
    audio::PCM16FrameAccumulator accumulator;
    std::vector<std::int16_t> samples(4096 * 2 + 7);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
    std::size_t frames = 0;
    const auto count = [&frames](std::span<const std::uint8_t>) {
        ++frames;
        return true;
    };
    tCounted = true;
    gAllocations = 0;
    gCounting = true;
    for (int read = 0; read < 20; ++read) (void)accumulator.append(samples, count);
    (void)accumulator.padAndFlush(count);
    gCounting = false;
    tCounted = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(frames, (20 * samples.size() + audio::kPCMFrameSamples - 1) / audio::kPCMFrameSamples);

    // The count sees this thread's allocations: a frame as a vector of its own would show.
    tCounted = true;
    gCounting = true;
    std::vector<std::uint8_t> copy(audio::kPCMFrameBytes);
    gCounting = false;
    tCounted = false;
    EXPECT_GE(gAllocations.load(), 1);
}

// The sync-check click on its own thread: pace, frame callback, gate.
TEST(SourceFramePath, TheClickThreadDeliversWithoutAllocating) {
    platform::ManualClock clock;
    auto waiter = std::make_unique<StepWaiter>();
    auto& steps = *waiter;
    Door door;
    audio::SyncCheckClickSource click(clock, std::move(waiter));
    door.connect(click, VelvaneAudioSource::syncCheck());
    ASSERT_TRUE(click.start());
    door.arrived.acquire();  // frame 0 comes without a permit
    (void)countedFrames(door, kWarmUpFrames, [&] { steps.signal(); });
    EXPECT_EQ(countedFrames(door, kCountedFrames, [&] { steps.signal(); }), 0);
    EXPECT_EQ(door.seen.size(), 1u + kWarmUpFrames + kCountedFrames);
    click.stop();
}

// System audio: the tap's audio is converted and cut on the convert queue (this test's
// thread, not counted); the pacer's thread delivers through the source to the gate.
TEST(SourceFramePath, TheCapturePacerDeliversWithoutAllocating) {
    platform::VirtualTimeLoop loop;
    auto& convert = loop.makeQueue("convert");
    audio::testing::FakeSystemAudioTap::State tap;
    Door door;
    audio::SystemAudioSource source(std::make_unique<audio::SystemAudioCapture>(
        std::make_unique<audio::testing::FakeSystemAudioTap>(tap), convert, loop.clock(), std::make_unique<StepWaiter>()));
    door.connect(source, VelvaneAudioSource::system());
    ASSERT_TRUE(source.start());
    const auto oneFrame = [&] {
        tap.deliver(audio::kPCMFrameSampleFrames, 0.25f, -0.25f);
        loop.runDue();
    };
    (void)countedFrames(door, kWarmUpFrames, oneFrame);
    EXPECT_EQ(countedFrames(door, kCountedFrames, oneFrame), 0);
    EXPECT_EQ(door.seen.size(), static_cast<std::size_t>(kWarmUpFrames + kCountedFrames));
    source.stop();
    loop.runDue();
}

}  // namespace
}  // namespace velvane::engine
