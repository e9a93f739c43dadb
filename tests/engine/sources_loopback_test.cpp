// Three channels stream to guests on loopback, end to end through the real engine on virtual
// time: a test track on red, the sync-check click on green, a chosen file on blue. The sources'
// threads stay parked; the test hands each source's frames to its own frame callback, one
// 20 ms step of the virtual clock apart, so every frame's media time is known.

#include "audio/sources/sync_check_click_source.h"
#include "engine/helpers/sources_fixture.h"
#include "engine/helpers/sources_guest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;
using testing::ListeningGuest;
using testing::SourcesFixture;

constexpr std::uint64_t kFrameNs = 20'000'000;
constexpr std::uint64_t kDelayNs = 750'000'000;

// Sample i of a stereo sine at hz, 48 kHz PCM16.
std::vector<std::int16_t> sine(double hz, std::size_t frames, std::size_t first = 0) {
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / 48000.0;
        const auto v = static_cast<std::int16_t>(std::lround(0.4 * 32767.0 * std::sin(2 * std::numbers::pi * hz * t)));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return bytes;
}

struct FedFrames {
    std::uint64_t firstMediaNs = 0;
    std::size_t count = 0;
};

class ChannelsOnLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        trackFile_ = s.makeFile("warmup.wav", audio::testing::fakeFile(sine(440, 48000)));
        chosen_ = s.makeFile("song.wav", audio::testing::fakeFile(sine(1000, 48000)));
        s.f.prepare();
        s.f.startParty("Roof");
        s.f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
        track_ = s.addTestTrack("Warm-up", trackFile_);
        s.chooseFile(chosen_);
    }

    ListeningGuest subscribedGuest(VelvaneChannel channel) {
        ListeningGuest guest(s.f.guest());
        guest.peer().hello("Guest");
        guest.peer().subscribe(protocol::rawValue(channel));
        return guest;
    }
    bool allSubscribed(std::size_t guests) {
        return s.f.waitUntil([&] {
            const auto state = s.f.state();
            return state.guests.guests.size() == guests &&
                   std::all_of(state.guests.guests.begin(), state.guests.guests.end(),
                               [](const GuestInfo& g) { return g.channel.has_value(); });
        });
    }

    // `count` frames of each streaming source, each through its own frame callback at the
    // virtual time it is stamped with, 20 ms apart.
    FedFrames feed(std::size_t count, std::size_t firstFrame = 0) {
        auto trackSource = s.f.read([&](HostEngine& e) { return e.channels().sources().testTrackSource(track_); });
        // Each channel plays a chosen file of its own.
        std::vector<std::shared_ptr<audio::FileAudioSource>> chosenSources;
        for (auto channel : protocol::kAllChannels) {
            chosenSources.push_back(
                s.f.read([&](HostEngine& e) { return e.channels().sources().chosenFileSource(channel); }));
        }
        auto click = s.f.read([](HostEngine& e) { return e.channels().syncCheckSource(); });
        FedFrames fed{s.f.loop().clock().nowNs(), count};
        for (std::size_t k = 0; k < count; ++k) {
            const auto n = firstFrame + k;
            const auto now = s.f.loop().clock().nowNs();
            if (trackSource) trackSource->onFrame(bytesOf(sine(440, 960, n * 960)), now);
            click->onFrame(audio::makeSyncCheckFrame(n / audio::kSyncCheckFramesPerBeat,
                                                     n % audio::kSyncCheckFramesPerBeat != 0),
                           now);
            for (const auto& chosenSource : chosenSources) chosenSource->onFrame(bytesOf(sine(1000, 960, n * 960)), now);
            s.f.advance(std::chrono::nanoseconds(kFrameNs));
        }
        return fed;
    }

    // The guest heard `channel` only, from sequence 1 in an unbroken run 20 ms apart, each
    // frame the buffer delay after its media time.
    void expectRun(const std::vector<protocol::VelvaneAudioFrame>& frames, VelvaneChannel channel, const FedFrames& fed) {
        ASSERT_EQ(frames.size(), fed.count);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].channel, protocol::rawValue(channel));
            EXPECT_EQ(frames[i].codec, 1) << "Opus";
            EXPECT_EQ(frames[i].sequence, i + 1);
            EXPECT_EQ(frames[i].presentationNs, fed.firstMediaNs + i * kFrameNs + kDelayNs);
        }
    }

    SourcesFixture s;
    std::filesystem::path trackFile_;
    std::filesystem::path chosen_;
    protocol::Uuid track_;
};

TEST_F(ChannelsOnLoopback, EachGuestHearsItsOwnChannelInStepAndASourceSwitchStartsAgainAtOne) {
    s.setChannel(VelvaneChannel::red, VelvaneAudioSource::testTrack(track_));
    s.setChannel(VelvaneChannel::green, VelvaneAudioSource::syncCheck());
    s.setChannel(VelvaneChannel::blue, VelvaneAudioSource::chosenFile());
    auto red = subscribedGuest(VelvaneChannel::red);
    auto green = subscribedGuest(VelvaneChannel::green);
    auto blue = subscribedGuest(VelvaneChannel::blue);
    ASSERT_TRUE(allSubscribed(3));
    for (auto channel : protocol::kAllChannels) s.start(channel);
    s.f.runDue();
    const auto state = s.f.state();
    for (const auto& channel : state.channels.channels) ASSERT_TRUE(channel.isStreaming);

    const auto fed = feed(100);
    // The fan-out sends on its own; wait for every frame, then a moment for any extra one.
    for (auto* guest : {&red, &green, &blue}) {
        EXPECT_TRUE(guest->listenFor(fed.count, 10s, s.f.pump()));
        guest->listen(100ms, s.f.pump());
    }
    {
        SCOPED_TRACE("red");
        expectRun(red.frames, VelvaneChannel::red, fed);
    }
    {
        SCOPED_TRACE("green");
        expectRun(green.frames, VelvaneChannel::green, fed);
    }
    {
        SCOPED_TRACE("blue");
        expectRun(blue.frames, VelvaneChannel::blue, fed);
    }

    // The tones come through the encoder: past the decoder's first frames, 440 Hz and 1 kHz.
    auto steady = [](const std::vector<protocol::VelvaneAudioFrame>& frames) {
        auto left = testing::decodedLeft(frames);
        if (left.size() <= 5 * 960) return std::vector<float>{};
        return std::vector<float>(left.begin() + 5 * 960, left.end());
    };
    EXPECT_NEAR(testing::dominantFrequency(steady(red.frames)), 440, 10);
    EXPECT_NEAR(testing::dominantFrequency(steady(blue.frames)), 1000, 10);
    // The click: beat 0, the accent at 2800 Hz, from the frame that starts it (the decoder's
    // delay carries it into the next frame).
    const auto clicks = testing::decodedLeft(green.frames);
    ASSERT_GE(clicks.size(), 2u * 960);
    const std::vector<float> accent(clicks.begin(), clicks.begin() + 2 * 960);
    EXPECT_NEAR(testing::dominantFrequency(accent, 50), 2800, 150);

    // Red switches to the chosen file: its sequence starts again at 1, with the file's tone.
    s.f.onMain([](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::chosenFile(), VelvaneChannel::red); });
    s.f.runDue();
    red.frames.clear();
    green.frames.clear();
    const auto again = feed(30, 100);
    EXPECT_TRUE(red.listenFor(again.count, 10s, s.f.pump()));
    EXPECT_TRUE(green.listenFor(again.count, 10s, s.f.pump()));
    red.listen(100ms, s.f.pump());
    {
        SCOPED_TRACE("red after the switch");
        expectRun(red.frames, VelvaneChannel::red, again);
    }
    EXPECT_NEAR(testing::dominantFrequency(steady(red.frames)), 1000, 10);
    ASSERT_FALSE(green.frames.empty());
    EXPECT_EQ(green.frames.front().sequence, 101u) << "the other channels run on";
}

}  // namespace
}  // namespace velvane::engine
