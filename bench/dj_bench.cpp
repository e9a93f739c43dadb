// The remote DJ core's per-event costs: the host's channel timelines re-timing one DJ frame
// onto its channel (three DJs seated; the seat map read and the heard-audio board written once
// per frame), and the clock-sync estimator taking one round
// trip with a full window of 256 samples (the worst case) and with the DJ's usual window of
// about 46 (one reply a second for 45 s), and offsetAt, read once per captured frame; and the
// DJ's song-request list taking a crowd's worth of requests.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "dj/host/host_dj_seats.h"
#include "dj/host/host_dj_timelines.h"
#include "dj/role/clock_sync_estimator.h"
#include "dj/role/dj_crowd_lists.h"
#include "platform/clock.h"
#include "platform/virtual_time_loop.h"

namespace {

using namespace velvane;
using velvane::dj::ClockSyncEstimator;

constexpr std::uint64_t kMs = 1'000'000;

void BM_TimelinesRetimeFrame(benchmark::State& state) {
    platform::VirtualTimeLoop loop;
    auto& main = loop.makeQueue("com.corvant.velvane.bench.main");
    auto& audio = loop.makeQueue("com.corvant.velvane.bench.audio");
    dj::DJSeatBoard board;
    dj::DJHeardAudioBoard heard;
    dj::HostDJSeats seats(main, loop.clock(), loop.clock(), board, heard);
    dj::HostDJTimelines timelines(audio, loop.clock(), board, heard);
    std::array<protocol::Uuid, 3> ids;
    main.sync([&] {
        for (std::uint8_t i = 0; i < 3; ++i) {
            protocol::Uuid::Bytes bytes{};
            bytes[0] = static_cast<std::uint8_t>(i + 1);
            ids[i] = protocol::Uuid(bytes);
            (void)seats.hello(ids[i], "DJ");
            (void)seats.approve(ids[i], std::nullopt);
        }
    });
    protocol::VelvaneAudioFrame frame;
    frame.codec = 1;
    frame.pcm.assign(400, 0x55);  // an Opus packet at 144 kbit/s is about 360 bytes
    std::uint64_t now = loop.clock().nowNs();
    std::uint32_t sequence = 0;
    audio.sync([&] {
        for (auto _ : state) {
            now += 20 * kMs / 3;
            frame.sequence = ++sequence / 3;
            auto retimed = timelines.retime(ids[sequence % 3], std::move(frame), now, 400);
            frame.pcm = std::move(retimed->frame.payload);  // hand the buffer back, as the fan-out would
            benchmark::DoNotOptimize(retimed->frame.presentationNs);
        }
    });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimelinesRetimeFrame);

// One round trip every stepMs on a window already holding windowSamples.
void BM_EstimatorUpdate(benchmark::State& state) {
    const auto windowSamples = static_cast<std::uint64_t>(state.range(0));
    const std::uint64_t step = 45'000 * kMs / windowSamples;  // the window fills its 45 s
    ClockSyncEstimator estimator(256, 24, 40);
    std::uint64_t t3 = 1'000'000 * kMs;
    std::uint64_t i = 0;
    auto add = [&] {
        ++i;
        t3 += step;
        const std::uint64_t rtt = 2 * kMs + (i * 7919 % 13) * 50'000;
        const std::uint64_t t0 = t3 - rtt;
        const std::uint64_t host = t0 + rtt / 2 + 3'000'000 + i * 20;
        estimator.addRoundTrip(t0, host, host, t3);
    };
    for (std::uint64_t n = 0; n < windowSamples + 10; ++n) add();
    for (auto _ : state) add();
    state.counters["window"] = static_cast<double>(estimator.samples().size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EstimatorUpdate)->Arg(46)->Arg(256);

void BM_EstimatorOffsetAt(benchmark::State& state) {
    ClockSyncEstimator estimator(256, 24, 40);
    for (std::uint64_t i = 1; i <= 40; ++i) {
        const std::uint64_t t3 = 1'000'000 * kMs + i * 1'000 * kMs;
        estimator.addRoundTrip(t3 - 2 * kMs, t3 + 5 * kMs, t3 + 5 * kMs, t3);
    }
    std::int64_t t = 1'050'000 * static_cast<std::int64_t>(kMs);
    for (auto _ : state) {
        t += 20 * static_cast<std::int64_t>(kMs);
        benchmark::DoNotOptimize(estimator.offsetAt(t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EstimatorOffsetAt);

// The DJ's song-request list taking 3,000 requests for different songs, a seventh of them
// asked for again, as a crowd's host would broadcast them.
void BM_DJSongRequests3000(benchmark::State& state) {
    protocol::SongRequestWire record;
    record.title = "Song";
    record.artist = "Band";
    for (auto _ : state) {
        std::vector<extras::SongRequestItem> list;
        for (std::uint64_t track = 1; track <= 3000; ++track) {
            record.trackID = track;
            record.count = track % 7 == 0 ? 2 : 1;
            benchmark::DoNotOptimize(dj::applySongRequestRecord(list, record, std::nullopt));
        }
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_DJSongRequests3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
