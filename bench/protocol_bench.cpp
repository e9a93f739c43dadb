// Throughput of the wire codec and the frame reassembler, in messages (or frames) per second:
// encode and decode of a hello, a syncReply, a host audio fragment and a full queueState, and
// reassembly of 4-fragment PCM16 frames.

#include <benchmark/benchmark.h>

#include <vector>

#include "protocol/frame_reassembler.h"
#include "protocol/helpers/sample_messages.h"
#include "protocol/velvane_message.h"

namespace {

using namespace velvane::protocol;
using M = VelvaneMessage;

// Builds the message a benchmark works on. Callers run it before their timed loop, so the cost of
// building the samples stays out of the figures.
VelvaneMessage sample(VelvaneMessageType type) {
    if (type == VelvaneMessageType::audio) {
        // The host's largest fragment: a full 1200-byte datagram.
        return M::Audio{testing::sampleAudioPacket(kHostFragmentPayloadBytes, 0, 4)};
    }
    // The first sample of the wanted kind wins. A kind missing from the samples falls through to a
    // stop message, so a newly registered type needs a sample for its label to be true.
    for (auto& message : testing::sampleMessagesOfEveryKind()) {
        if (message.messageType() == type) return message;
    }
    return M::Stop{0};
}

// Encodes one unchanging message into a writer shared by all iterations.
void BM_Encode(benchmark::State& state, VelvaneMessageType type) {
    const VelvaneMessage message = sample(type);
    WireWriter writer(2048);
    for (auto _ : state) {
        // Each encode starts from an empty writer, so the size read after the loop is that of one
        // message, which the byte rate multiplies by the iterations.
        writer.clear();
        const bool ok = message.encodeInto(writer).ok();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(writer.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(writer.size()));
}

// Nothing carries over between iterations, so the gap to BM_Encode for the same type shows the
// cost of returning a new buffer.
void BM_EncodeToNewBuffer(benchmark::State& state, VelvaneMessageType type) {
    const VelvaneMessage message = sample(type);
    for (auto _ : state) {
        auto bytes = message.encode();
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Decode(benchmark::State& state, VelvaneMessageType type) {
    // Encoded once, ahead of the loop, so only decoding is timed.
    const std::vector<std::uint8_t> bytes = sample(type).encode().value();
    for (auto _ : state) {
        auto decoded = VelvaneMessage::decodeOne(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_FragmentPcmFrame(benchmark::State& state) {
    VelvaneAudioFrame frame{0, 0, 1, 1'000'000'000ULL, std::vector<std::uint8_t>(kPCMFrameBytes, 0x11)};
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (auto _ : state) {
        // Drops the last frame's datagrams, which would otherwise pile up; the outer vector keeps
        // its capacity, the inner buffers are freed.
        datagrams.clear();
        const bool ok = appendAudioDatagrams(frame, datagrams).ok();
        benchmark::DoNotOptimize(ok);
        ++frame.sequence;
    }
    // An item here is a whole frame, not a datagram.
    state.SetItemsProcessed(state.iterations());
}

void BM_ReassemblePcmFrames(benchmark::State& state) {
    VelvaneAudioFrame frame{1, 0, 1, 1'000'000'000ULL, std::vector<std::uint8_t>(kPCMFrameBytes, 0x22)};
    // Fragmented once and restamped per iteration. The index list and the factor 4 below rely on
    // this frame giving four packets.
    auto packets = *fragmentFrame(frame);
    FrameReassembler reassembler;
    std::uint64_t nowNs = 1'000'000'000;
    std::uint32_t sequence = 1;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A fresh sequence number turns the same four packets into a new frame; this small loop is
        // timed too.
        for (auto& packet : packets) packet.sequence = sequence;
        // Arrival order 1, 0, 3, 2: partials are really built.
        for (std::size_t i : {1, 0, 3, 2}) {
            auto done = reassembler.add(packets[i], nowNs);
            if (done) ++frames;
            benchmark::DoNotOptimize(done);
        }
        ++sequence;
        // The clock moves 20 ms per frame: after 50 frames it has gone from 1 s to 2 s.
        nowNs += 20'000'000;
    }
    // Each iteration must complete exactly one frame: 1,000 iterations feed 4,000 fragments and
    // need 1,000 completions, or the run is reported as an error.
    if (frames != state.iterations()) state.SkipWithError("a frame did not complete");
    state.SetItemsProcessed(frames);
    state.counters["fragments/s"] =
        benchmark::Counter(static_cast<double>(frames * 4), benchmark::Counter::kIsRate);
}

// The second argument is only the label in the report; the third selects the message.
BENCHMARK_CAPTURE(BM_Encode, hello, VelvaneMessageType::hello);
BENCHMARK_CAPTURE(BM_Encode, syncReply, VelvaneMessageType::syncReply);
BENCHMARK_CAPTURE(BM_Encode, audio1200, VelvaneMessageType::audio);
BENCHMARK_CAPTURE(BM_Encode, queueStateFull, VelvaneMessageType::queueState);
BENCHMARK_CAPTURE(BM_EncodeToNewBuffer, hello, VelvaneMessageType::hello);
BENCHMARK_CAPTURE(BM_EncodeToNewBuffer, syncReply, VelvaneMessageType::syncReply);
BENCHMARK_CAPTURE(BM_EncodeToNewBuffer, audio1200, VelvaneMessageType::audio);
BENCHMARK_CAPTURE(BM_EncodeToNewBuffer, queueStateFull, VelvaneMessageType::queueState);
BENCHMARK_CAPTURE(BM_Decode, hello, VelvaneMessageType::hello);
BENCHMARK_CAPTURE(BM_Decode, syncReply, VelvaneMessageType::syncReply);
BENCHMARK_CAPTURE(BM_Decode, audio1200, VelvaneMessageType::audio);
BENCHMARK_CAPTURE(BM_Decode, queueStateFull, VelvaneMessageType::queueState);
BENCHMARK(BM_FragmentPcmFrame);
BENCHMARK(BM_ReassemblePcmFrames);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
