// OpusEncoder and OpusDecoder: settings, input sizes, a tone's round trip and the
// 960-sample rule for decodes.

#include "audio/helpers/core_signals.h"
#include "audio/core/opus_decoder.h"
#include "audio/core/opus_encoder.h"
#include "audio/core/pcm_frame.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velvane::audio {
namespace {

// Exercises the Opus encoder and decoder wrappers against libopus itself: settings are read back,
// refused inputs are checked, and a generated sine goes through both and is fitted again to
// measure noise and gain. A frame is 960 samples per channel of interleaved 16-bit stereo, 3840
// bytes, and both directions are held to that size. Codecs carry state from packet to packet, so
// tests that judge single packets create new ones, while the tone test keeps one pair for the
// whole stream. Creation returns either the object or an error with message and code.
constexpr std::int32_t kAppBitrate = 144000;

// Consecutive 20 ms frames of a stereo sine.
std::vector<PCMFrame> sineFrames(double frequency, double amplitude, std::size_t count) {
    // The tone is generated in one run and cut afterwards, so its phase continues across frame
    // borders. Generating each frame separately could add jumps that the round trip would count as
    // noise.
    const auto samples = testing::sineInt16(frequency, 48000, count * kPCMFrameSampleFrames, 2, amplitude);
    std::vector<PCMFrame> frames;
    for (std::size_t f = 0; f < count; ++f) {
        // Offsets count values of both channels: frame 2 starts at 2 x 1920 = 3840 and takes 1920
        // values, 960 per channel.
        frames.push_back(dataFromInt16Samples(
            std::span<const std::int16_t>(samples).subspan(f * kPCMFrameSamples, kPCMFrameSamples)));
    }
    return frames;
}

TEST(OpusEncoder, SettingsReadBackWithAndWithoutCorrection) {
    OpusEncoderSettings expected;
    expected.sampleRate = 48000;
    expected.channels = 2;
    expected.application = OPUS_APPLICATION_AUDIO;
    expected.bitrate = kAppBitrate;
    expected.vbr = 0;
    expected.complexity = 5;
    expected.signal = OPUS_SIGNAL_MUSIC;
    expected.lsbDepth = 16;
    expected.frameDuration = OPUS_FRAMESIZE_20_MS;

    struct Case {
        bool fec;
        std::int32_t inbandFec;
        std::int32_t loss;
    };
    // Correction and expected loss go together: libopus adds in-band correction data only when the
    // expected packet loss is above zero, so the flag alone would have no effect.
    for (const Case c : {Case{true, 1, 10}, Case{false, 0, 0}}) {
        const auto encoder = OpusEncoder::make(kAppBitrate, c.fec).value();
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->bitrate(), kAppBitrate);
        EXPECT_EQ(encoder->fec(), c.fec);
        // Whole settings are compared, so a change to any other field, in either mode, fails here
        // too.
        OpusEncoderSettings want = expected;
        want.inbandFec = c.inbandFec;
        want.packetLossPercent = c.loss;
        EXPECT_EQ(encoder->settings(), want) << "fec " << c.fec;
    }
}

TEST(OpusEncoder, ARefusedBitRateFailsWithItsReason) {
    // libopus takes any positive rate (clamping it) and its two named values; nothing else.
    for (const std::int32_t bitrate : {500, 144000, 1'000'000, OPUS_AUTO, OPUS_BITRATE_MAX}) {
        const auto made = OpusEncoder::make(bitrate, true);
        ASSERT_TRUE(made.ok()) << bitrate << ": " << made.error().message;
        // The wrapper reports the rate that was asked for, so 1'000'000 and OPUS_AUTO come back
        // unchanged whatever libopus makes of them.
        EXPECT_EQ(made.value()->bitrate(), bitrate);
    }
    // A negative rate is not wrong as such, since OPUS_AUTO and OPUS_BITRATE_MAX are negative
    // constants; -5 is refused because it is neither of them.
    for (const std::int32_t bitrate : {0, -5}) {
        const auto made = OpusEncoder::make(bitrate, true);
        ASSERT_FALSE(made.ok()) << bitrate;
        EXPECT_EQ(made.error().message, "Opus refused the bit rate " + std::to_string(bitrate) + ": invalid argument");
        EXPECT_EQ(made.error().code, OPUS_BAD_ARG);
    }
}

TEST(OpusEncoder, RejectsShortFramesAndEncodesTheFirst3840Bytes) {
    const auto frame = sineFrames(440, 0.5, 1)[0];
    struct Case {
        std::size_t size;
        bool packet;
    };
    // 3839 is one byte short of a frame. 3844 and 7680 are longer, and even two whole frames give
    // a single packet, with the rest ignored.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{3839, false}, Case{3840, true}, Case{3844, true},
                         Case{7680, true}}) {
        // Twin encoders in the same state must agree on the packet for the first 3840 bytes.
        auto reference = OpusEncoder::make(kAppBitrate, true).value();
        // Both encoders are new for each case, because a packet also depends on the frames encoded
        // before it.
        auto encoder = OpusEncoder::make(kAppBitrate, true).value();
        // The filler is not silence, so an encoder that read past byte 3840 would be likely to
        // produce a different packet. The copy is capped by the smaller size: 1 byte for size 1,
        // 3840 for size 7680.
        PCMFrame input(c.size, 0x5A);
        std::copy_n(frame.begin(), std::min(c.size, frame.size()), input.begin());
        const auto packet = encoder->encode(input);
        EXPECT_EQ(packet.has_value(), c.packet) << c.size;
        if (packet) {
            EXPECT_EQ(*packet, *reference->encode(frame)) << c.size;
        }
    }
}

TEST(OpusEncoder, ConstantBitRatePacketsAndAToneRoundTrips) {
    const auto encoder = OpusEncoder::make(kAppBitrate, true).value();
    const auto decoder = OpusDecoder::make(48000, 2).value();
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);

    std::vector<std::int16_t> decoded;
    for (const auto& frame : sineFrames(1000, 0.5, 50)) {
        const auto packet = encoder->encode(frame);
        ASSERT_TRUE(packet.has_value());
        // Constant bit rate: every 20 ms packet has bitrate x 20 ms / 8 bytes.
        EXPECT_EQ(packet->size(), static_cast<std::size_t>(kAppBitrate / 50 / 8));
        const auto pcm = decoder->decode(*packet);
        ASSERT_TRUE(pcm.has_value());
        ASSERT_EQ(pcm->size(), kPCMFrameBytes);
        const auto samples = int16SamplesFromData(*pcm);
        decoded.insert(decoded.end(), samples.begin(), samples.end());
    }
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto x = testing::channelOf(decoded, 2, ch);
        // Skip the codec's start-up; the fit absorbs its delay as phase.
        const auto fit = testing::fitSine(x, 1000, 48000, 4800, x.size() - 4800);
        // 30 dB means the error has at most a thousandth of the tone's power.
        EXPECT_GT(fit.snrDb, 30.0) << ch;
        // Half a decibel either way allows a fitted amplitude from about 0.472 to 0.530 around the
        // original 0.5.
        EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.5), 0.0, 0.5) << ch;
    }
}

TEST(OpusDecoder, OnlyTwentyMillisecondDecodesGiveAFrame) {
    // Packets made straight with libopus at every frame duration it has.
    int error = 0;
    ::OpusEncoder* raw = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    ASSERT_EQ(error, OPUS_OK);
    struct Case {
        int samplesPerChannel;
        bool frame;
    };
    // 2880 samples per channel, 60 ms, is the longest case, so each shorter one encodes the start
    // of the same buffer.
    const auto pcm = testing::sineInt16(440, 48000, 2880, 2, 0.3);
    // At 48 kHz these are 2.5, 5, 10, 20, 40 and 60 ms. The 40 ms packet holds two frames' worth
    // of sound but still yields nothing, not two frames or a cut one.
    for (const Case c : {Case{120, false}, Case{240, false}, Case{480, false}, Case{960, true}, Case{1920, false},
                         Case{2880, false}}) {
        std::vector<std::uint8_t> packet(4000);
        const int n = opus_encode(raw, pcm.data(), c.samplesPerChannel, packet.data(), 4000);
        // opus_encode returns the packet length or a negative error code, so this must hold before
        // n is converted to a size.
        ASSERT_GT(n, 0);
        packet.resize(static_cast<std::size_t>(n));
        // A new decoder for each packet keeps one duration from influencing the result of the
        // next.
        const auto decoder = OpusDecoder::make().value();
        const auto out = decoder->decode(packet);
        EXPECT_EQ(out.has_value(), c.frame) << c.samplesPerChannel;
        if (out) {
            EXPECT_EQ(out->size(), kPCMFrameBytes);
        }
    }
    // The raw encoder belongs to this test and has to be released by hand, unlike the wrapped
    // ones.
    opus_encoder_destroy(raw);

    const auto decoder = OpusDecoder::make().value();
    // A code-3 packet without its frame count byte is malformed.
    const std::vector<std::uint8_t> malformed = {0x03};
    // A malformed packet is not treated as a lost one: it gives no frame, whereas nullopt below
    // asks for concealment. The same decoder remains usable afterwards.
    EXPECT_FALSE(decoder->decode(malformed).has_value());
    // No packet: 20 ms of loss concealment.
    const auto concealed = decoder->decode(std::nullopt);
    // Nothing has been decoded successfully yet, and a full frame is still expected.
    ASSERT_TRUE(concealed.has_value());
    EXPECT_EQ(concealed->size(), kPCMFrameBytes);
}

TEST(OpusDecoder, CreationFollowsLibopusLimits) {
    struct Case {
        std::int32_t rate;
        std::int32_t channels;
        const char* reason;  // empty: made
        int code;
    };
    // The two kinds of refusal differ in their code: a bad rate carries OPUS_BAD_ARG from libopus,
    // while a bad channel count carries 0. Success therefore has to be read from ok(), not from
    // the code.
    for (const Case c : {Case{48000, 2, "", 0}, Case{8000, 1, "", 0},
                         Case{44100, 2, "Opus decoder at 44100 Hz could not be created: invalid argument", OPUS_BAD_ARG},
                         Case{48000, 3, "Opus decoder for 3 channels: only 1 or 2 are possible", 0},
                         Case{48000, 0, "Opus decoder for 0 channels: only 1 or 2 are possible", 0}}) {
        const auto made = OpusDecoder::make(c.rate, c.channels);
        const std::string what = std::to_string(c.rate) + " Hz x" + std::to_string(c.channels);
        if (*c.reason == '\0') {
            ASSERT_TRUE(made.ok()) << what << ": " << made.error().message;
            EXPECT_NE(made.value(), nullptr) << what;
            continue;
        }
        ASSERT_FALSE(made.ok()) << what;
        EXPECT_EQ(made.error().message, c.reason);
        EXPECT_EQ(made.error().code, c.code) << what;
    }

    // A mono decoder still gives a stereo frame, its channel on both sides.
    const auto encoder = OpusEncoder::make(kAppBitrate, false).value();
    const auto mono = OpusDecoder::make(48000, 1).value();
    ASSERT_NE(mono, nullptr);
    for (const auto& frame : sineFrames(600, 0.4, 3)) {
        const auto out = mono->decode(*encoder->encode(frame));
        ASSERT_TRUE(out.has_value());
        const auto s = int16SamplesFromData(*out);
        // Samples are interleaved, so 2 * i is the left and 2 * i + 1 the right value of the same
        // instant. With 960 pairs the loop covers the whole frame.
        for (std::size_t i = 0; i < kPCMFrameSampleFrames; ++i) ASSERT_EQ(s[2 * i], s[2 * i + 1]);
    }
}

}  // namespace
}  // namespace velvane::audio
