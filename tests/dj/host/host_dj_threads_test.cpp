// The host's two DJ sides on real threads, as the engine runs them: the seats change on a main
// queue while the timelines relay a DJ's frames on an audio queue and another thread looks
// seats up in the published map as the network queue does. The thread sanitizer pass runs it:
// the sides share only their boards.
#include "dj/host/host_dj_seats.h"
#include "dj/host/host_dj_timelines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_queue.h"

namespace velvane::dj {
namespace {

Uuid djID(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

TEST(HostDJThreads, SeatChangesFramesAndSeatLookupsRunAtOnce) {
    platform::ThreadQueue main("com.corvant.velvane.test.main", platform::QueuePriority::userInteractive);
    platform::ThreadQueue audio("com.corvant.velvane.test.audio", platform::QueuePriority::userInteractive);
    const auto& clock = platform::systemHostClock();
    const auto& wall = platform::systemWallClock();
    DJSeatBoard board;
    DJHeardAudioBoard heard;
    HostDJSeats seats(main, clock, wall, board, heard);
    HostDJTimelines timelines(audio, wall, board, heard);
    const Uuid a = djID(1);
    const Uuid b = djID(2);
    main.sync([&] {
        (void)seats.hello(a, "A");
        (void)seats.hello(b, "B");
        ASSERT_TRUE(seats.approve(a, VelvaneChannel::red).ok());
    });

    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> lookups{0};
    std::thread network([&] {
        while (!done.load()) {
            const auto map = board.load();
            if (map->channelOf(a) || map->occupied() != 0) lookups.fetch_add(1);
        }
    });

    std::atomic<std::uint32_t> placed{0};
    constexpr std::uint32_t kFrames = 3000;
    for (std::uint32_t i = 1; i <= kFrames; ++i) {
        audio.post([&, i] {
            protocol::VelvaneAudioFrame frame;
            frame.sequence = i;
            frame.pcm = {1, 2, 3};
            const auto retimed = timelines.retime(a, std::move(frame), clock.nowNs(), 400);
            if (!retimed) return;
            placed.fetch_add(1);
            if (!retimed->wasLive) main.post([&, channel = retimed->frame.channel] { (void)seats.audioStarted(a, channel); });
        });
        if (i % 10 != 0) continue;
        main.post([&, i] {
            switch ((i / 10) % 5) {
                case 0: (void)seats.reassign(a, VelvaneChannel::green); break;
                case 1: (void)seats.approve(b, std::nullopt); break;
                case 2: (void)seats.reassign(a, VelvaneChannel::red); break;  // a swap or a move
                case 3: (void)seats.setSendPaused(a, (i / 50) % 2 == 0); break;
                default: (void)seats.refreshLiveness(clock.nowNs()); break;
            }
            (void)seats.staleDJs(clock.nowNs(), std::chrono::seconds(5));
        });
    }
    audio.sync([] {});
    main.sync([] {});
    done.store(true);
    network.join();

    EXPECT_GT(placed.load(), 0u);
    main.sync([&] {
        const auto info = seats.find(a);
        ASSERT_TRUE(info && info->channel);
        EXPECT_EQ(board.load()->channelOf(a), info->channel);
    });
    audio.sync([&] { EXPECT_EQ(timelines.droppedFrames().stale, 0u); });
}

}  // namespace
}  // namespace velvane::dj
