// The DJ send path per captured 20 ms frame: each step alone (the hop from the capture thread,
// gain, spectrum, the clock offset, Opus encode at 144 kbit/s, one datagram to a loopback
// socket) and the whole DJSendPath step that runs them in order on the DJ's audio queue.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/core/opus_encoder.h"
#include "audio/core/playback_spectrum.h"
#include "dj/role/clock_sync_estimator.h"
#include "dj/role/dj_frame_hop.h"
#include "dj/role/dj_rules.h"
#include "dj/role/dj_send_path.h"
#include "platform/virtual_time_loop.h"

namespace {

using namespace velvane;

std::vector<std::uint8_t> toneFrame() {
    std::vector<std::uint8_t> frame(3840);
    for (std::size_t i = 0; i < 960; ++i) {
        const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
        for (std::size_t c = 0; c < 2; ++c) {
            frame[(i * 2 + c) * 2] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF);
            frame[(i * 2 + c) * 2 + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
        }
    }
    return frame;
}

// A connected UDP socket towards a bound loopback socket that nobody reads (sends that find
// the buffer full fail at once, which costs the same system call).
struct LoopbackSink {
    LoopbackSink() {
        receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
        sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~LoopbackSink() {
        ::close(sender);
        ::close(receiver);
    }
    void send(std::span<const std::uint8_t> bytes) const { (void)::send(sender, bytes.data(), bytes.size(), MSG_DONTWAIT); }
    int receiver = -1;
    int sender = -1;
};

void BM_DJGain(benchmark::State& state) {
    auto frame = toneFrame();
    for (auto _ : state) {
        dj::applyGainDb(frame, 0.5);
        dj::applyGainDb(frame, -0.5);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetLabel("two gain passes");
}
BENCHMARK(BM_DJGain);

void BM_DJSpectrum(benchmark::State& state) {
    const auto frame = toneFrame();
    audio::PlaybackSpectrum spectrum;
    for (auto _ : state) spectrum.ingest(frame, 48000.0);
}
BENCHMARK(BM_DJSpectrum);

void BM_DJOffsetAndPresentation(benchmark::State& state) {
    dj::ClockSyncEstimator estimator(256, 24, 40.0);
    for (std::uint64_t i = 1; i <= 60; ++i) {
        const std::uint64_t t0 = i * 1'000'000'000;
        estimator.addRoundTrip(t0, t0 + 5'000'000'000, t0 + 5'000'100'000, t0 + 2'000'000);
    }
    std::uint64_t now = 61'000'000'000;
    for (auto _ : state) {
        now += 20'000'000;
        const auto offset = estimator.offsetAt(static_cast<std::int64_t>(now));
        benchmark::DoNotOptimize(dj::presentationTimeNs(offset, now - 5'000'000, now));
    }
}
BENCHMARK(BM_DJOffsetAndPresentation);

void BM_DJOpusEncode(benchmark::State& state) {
    const auto frame = toneFrame();
    auto encoder = audio::OpusEncoder::make(144000, true).value();
    for (auto _ : state) benchmark::DoNotOptimize(encoder->encodeInPlace(frame).size());
}
BENCHMARK(BM_DJOpusEncode);

void BM_DJSendDatagram(benchmark::State& state) {
    const LoopbackSink sink;
    const std::vector<std::uint8_t> datagram(26 + 360, 0x55);
    for (auto _ : state) sink.send(datagram);
}
BENCHMARK(BM_DJSendDatagram);

// The hop from the capture thread to the audio queue: one frame copied into a slot and taken
// out again by the drain.
void BM_DJFrameHop(benchmark::State& state) {
    const auto frame = toneFrame();
    std::size_t frames = 0;
    dj::DJFrameHop hop([&frames](std::span<const std::uint8_t>, std::uint64_t) { ++frames; });
    std::uint64_t ns = 0;
    for (auto _ : state) {
        if (hop.push(frame, ns += 20'000'000)) hop.drainTask()();
    }
    benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_DJFrameHop);

// The whole step: snapshot copy, gain, spectrum, offset, Opus, packet, send.
void BM_DJSendPathFrame(benchmark::State& state) {
    platform::VirtualTimeLoop loop;
    auto& queue = loop.makeQueue("com.corvant.velvane.dj.audio", platform::QueuePriority::userInteractive);
    dj::DJSendGate gate;
    gate.refresh(dj::makeSendSnapshot(dj::DJPhase::live, false, protocol::VelvaneChannel::green,
                                      static_cast<protocol::VelvaneCodec>(state.range(0)), 144000, 3.0));
    dj::ClockSyncEstimator estimator(256, 24, 40.0);
    audio::PlaybackSpectrum spectrum;
    const LoopbackSink sink;
    dj::DJSendPath path(queue, gate, estimator, spectrum, loop.clock(),
                        [&sink](std::span<const std::uint8_t> datagram) { sink.send(datagram); });
    const auto frame = toneFrame();
    queue.sync([&] {
        for (auto _ : state) {
            loop.clock().advance(std::chrono::milliseconds(20));
            benchmark::DoNotOptimize(path.sendFrame(frame, loop.clock().nowNs(), true));
        }
    });
    state.SetLabel(state.range(0) == 1 ? "opus" : "pcm16");
}
BENCHMARK(BM_DJSendPathFrame)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
