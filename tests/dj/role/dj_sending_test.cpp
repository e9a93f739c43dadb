// The DJ engine's sending against a scripted loopback host on virtual time: 50 djAudio datagrams
// a second with their sequence and presentation times in host time, Opus at the host's bit rate
// (clamped, or PCM16 when out of range), gain, the level bars, pause and resume, and a fresh
// sequence after Restart audio.

#include "dj/role/helpers/dj_engine_harness.h"
#include "dj/role/helpers/dj_virtual_environment.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/core/opus_decoder.h"
#include "dj/role/dj_rules.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

// The next 20 ms of a 1 kHz tone at amplitude 10000 on both channels; n counts sample frames.
Bytes toneFrame(std::size_t& n) {
    Bytes frame(3840);
    for (std::size_t i = 0; i < 960; ++i, ++n) {
        const auto s = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * M_PI * 1000.0 * n / 48000.0)));
        for (std::size_t c = 0; c < 2; ++c) {
            frame[(i * 2 + c) * 2] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF);
            frame[(i * 2 + c) * 2 + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
        }
    }
    return frame;
}

using DJSend = DJEngineFixture;

TEST_F(DJSend, ApprovalThenFiftyFramesASecondStampedInHostTime) {
    ScriptedHost host;
    joinAndAck(host);
    // One usable sync exchange: the host clock is about 5 s ahead.
    loop.advance(2ms);
    answerSyncs(host);
    ASSERT_TRUE(pumpUntil([&] { return state().rttNs != 0; }));
    EXPECT_EQ(state().rttNs, 2'000'000u);

    decide(host, 1, 1, 0, opusAt(128000));
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    EXPECT_EQ(state().channel, VelvaneChannel::green);
    EXPECT_EQ(capture->starts, 1);
    onMain([](DJEngine& e) {
        EXPECT_EQ(e.codec(), protocol::VelvaneCodec::opus);
        EXPECT_EQ(e.bitrate(), 128000);
    });
    EXPECT_TRUE(logHas("approved channel=GREEN"));
    (void)host.drain();

    const auto frame = constantFrame(1000);
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < 50; ++i) {
        const auto now = loop.clock().nowNs();
        const std::uint64_t captureNs = now - 5'000'000;  // 5 ms old
        capture->feed(frame, captureNs);
        const std::int64_t offset = engine->estimator().offsetAt(static_cast<std::int64_t>(now));
        expected.push_back(static_cast<std::uint64_t>(offset + static_cast<std::int64_t>(captureNs)) + 750'000'000);
        loop.runDue();
        loop.advance(20ms);
    }
    const auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 50u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].sequence, i + 1);
        EXPECT_EQ(packets[i].channel, 1);
        EXPECT_EQ(packets[i].codec, 1);
        EXPECT_EQ(packets[i].fragmentIndex, 0);
        EXPECT_EQ(packets[i].fragmentCount, 1);
        EXPECT_EQ(packets[i].presentationNs, expected[i]) << i;
    }
    EXPECT_NEAR(static_cast<double>(engine->estimator().offsetAt(static_cast<std::int64_t>(loop.clock().nowNs()))), 5e9,
                2e6);
    settle();
    EXPECT_TRUE(logHas("sent channel=GREEN seq=1"));
}

// A 1 kHz tone fed through capture arrives as Opus that decodes to that tone.
TEST_F(DJSend, OpusFramesDecodeToTheTone) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, opusAt(144000));
    std::size_t n = 0;
    for (int f = 0; f < 25; ++f) {
        capture->feed(toneFrame(n), loop.clock().nowNs());
        loop.runDue();
        loop.advance(20ms);
    }
    const auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 25u);
    auto decoder = audio::OpusDecoder::make().value();
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> last;
    for (const auto& packet : packets) {
        ASSERT_EQ(packet.codec, 1);
        auto pcmOut = decoder->decode(std::span<const std::uint8_t>(packet.payload));
        ASSERT_TRUE(pcmOut);
        last = *pcmOut;
    }
    // The last decoded frame: the tone's level and a 1 kHz zero-crossing rate (40 a frame).
    double energy = 0;
    int crossings = 0;
    std::int16_t previous = 0;
    for (std::size_t i = 0; i < 960; ++i) {
        const auto s = static_cast<std::int16_t>(last[i * 4] | (last[i * 4 + 1] << 8));
        energy += static_cast<double>(s) * s;
        if (i > 0 && ((previous < 0) != (s < 0))) ++crossings;
        previous = s;
    }
    EXPECT_NEAR(std::sqrt(energy / 960), 10000 / std::sqrt(2.0), 1000);
    EXPECT_NEAR(crossings, 40, 2);
}

// The page's level bars read the engine's meter: idle until audio is sent, then the tone's
// band stands out. Frames that are not sent (paused) leave it as it was.
TEST_F(DJSend, TheLevelBarsShowTheSentAudio) {
    using Spectrum = audio::PlaybackSpectrum;
    const auto meter = engine->spectrum();
    ASSERT_TRUE(meter);
    EXPECT_EQ(engine->spectrum(), meter);  // one meter for the engine's life
    for (const float bar : meter->bars()) EXPECT_FLOAT_EQ(bar, Spectrum::kIdleBar);

    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.togglePause(); });
    std::size_t n = 0;
    for (int f = 0; f < 10; ++f) {
        capture->feed(toneFrame(n), loop.clock().nowNs());
        advance(20ms);
    }
    for (const float bar : meter->bars()) EXPECT_FLOAT_EQ(bar, Spectrum::kIdleBar);

    onMain([](DJEngine& e) { e.togglePause(); });
    for (int f = 0; f < 25; ++f) {
        capture->feed(toneFrame(n), loop.clock().nowNs());
        advance(20ms);
    }
    EXPECT_EQ(audioAt(host).size(), 25u);
    const auto bars = meter->bars();
    const auto loudest = static_cast<std::size_t>(std::distance(bars.begin(), std::ranges::max_element(bars)));
    // 1 kHz lies in band 12 of 24 logarithmic bands from 40 Hz to 16 kHz.
    EXPECT_NEAR(static_cast<double>(loudest), 12.0, 1.0);
    EXPECT_GT(bars[loudest], 0.5f);
    EXPECT_LT(bars.front(), bars[loudest]);
    EXPECT_LT(bars.back(), bars[loudest]);
}

TEST_F(DJSend, PcmAtTheHostsCodecAndGainApplied) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.setGainDb(6.0); });
    capture->feed(constantFrame(1000), loop.clock().nowNs());
    settle();
    const auto sent = host.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 3866u);
    const auto packets = ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(sent);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].packet.codec, 0);
    EXPECT_EQ(packets[0].packet.payload, constantFrame(1995));
}

TEST_F(DJSend, PauseStopsFramesAndResumeSendsAgain) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::blue, pcm());
    onMain([](DJEngine& e) { e.togglePause(); });
    EXPECT_EQ(state().status, "Send paused — guests see this channel idle");
    (void)host.drain();
    for (int i = 0; i < 10; ++i) {
        capture->feed(constantFrame(5), loop.clock().nowNs());
        advance(20ms);
    }
    EXPECT_TRUE(audioAt(host).empty());
    onMain([](DJEngine& e) { e.togglePause(); });
    EXPECT_EQ(state().status, "On BLUE");
    capture->feed(constantFrame(5), loop.clock().nowNs());
    settle();
    const auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].sequence, 1u);  // paused frames did not advance the sequence
}

TEST_F(DJSend, BitrateOutsideOpusRangeIsClampedOrSentAsPcm) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, opusAt(0));
    capture->feed(constantFrame(100), loop.clock().nowNs());
    settle();
    auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].codec, 0);  // no usable rate: PCM16
    bool logged = false;
    for (const auto& line : dayLog) logged = logged || line == "dj host bitrate=0 used=pcm16";
    EXPECT_TRUE(logged);
    VelvaneMessage::StreamConfig config;
    config.config = opusAt(4'000'000'000u);
    host.reply(config);
    ASSERT_TRUE(pumpUntil([&] {
        bool is = false;
        onMain([&](DJEngine& e) { is = e.bitrate() == 4'000'000'000LL; });
        return is;
    }));
    capture->feed(constantFrame(100), loop.clock().nowNs());
    settle();
    packets = audioAt(host);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].codec, 1);  // clamped to 512000 bit/s
}

TEST_F(DJSend, RestartAudioLeavesCaptureRunningWithFreshSequence) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(capture->starts, 2);
    EXPECT_TRUE(capture->running);
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
    (void)host.drain();
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    const auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].sequence, 1u);
}

// Fault: a capture device may deliver one last frame after its stop returned (a delivery
// already under way on its thread); that frame reached the sending object after the engine had
// let it go.
TEST(DJSendingAlone, AFrameDeliveredAfterTheSendingWentDoesNothing) {
    platform::VirtualTimeLoop loop;
    DJEngineCore core(virtualEnvironment(loop, loop.makeQueue("main")));
    GuestNetworkLink link(GuestNetworkLink::Callbacks{});
    audio::PCMFrameCallback sink;
    {
        DJSending sending(core, link);
        sink = sending.frameSink();
        sending.close();
    }
    loop.runDue();
    const auto pending = loop.pendingCount();
    sink(constantFrame(1), 0);
    EXPECT_EQ(loop.pendingCount(), pending);  // no drain asked for
    loop.runDue();
}

}  // namespace
}  // namespace velvane::dj::test
