// The per-frame send path on the real engine and network core, on virtual time: presentation
// times, sequences and targets, codecs and encoders, the monitor rules, the once-a-second
// lines and the send-jitter watch. What the core was handed is read from its frame history;
// one test reads the wire with a subscribed guest on loopback.
#include "audio/core/opus_decoder.h"
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/send_frames.h"
#include "engine/helpers/channels.h"

#include <gtest/gtest.h>

#include <limits>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using protocol::VelvaneCodec;
using testing::EngineFixture;
using testing::logLinesStarting;
using testing::publishChannels;
using testing::sentFrames;
using testing::stream;
using testing::toneFrame;

using testing::kBlue;
using testing::kGreen;
using testing::kRed;

// A live party whose guests are none yet.
std::unique_ptr<EngineFixture> liveParty() {
    EngineFixture::Options options;
    options.publish = false;
    auto f = std::make_unique<EngineFixture>(options);
    f->prepare();
    f->startParty("Send");
    return f;
}

std::uint64_t now(EngineFixture& f) { return f.loop().clock().nowNs(); }

void send(EngineFixture& f, const VelvaneAudioSource& source, std::uint64_t timelineNs = 0,
          const std::vector<std::uint8_t>& pcm = toneFrame()) {
    EngineTestAccess::sendFrame(*f.engine, source, pcm, timelineNs);
}

std::vector<std::uint32_t> sequences(EngineFixture& f, VelvaneChannel channel) {
    std::vector<std::uint32_t> out;
    for (const auto& frame : sentFrames(f, channel)) out.push_back(frame.sequence);
    return out;
}

// The first frame of a run plays at its media time plus the clamped delay, however late it
// comes, unless that is too late for the phones (less than 80 ms ahead): then it is dropped and
// takes no sequence number. (Frames in a row keep their run's grid: channel_timeline_test.cpp.)
TEST(SendPath, ARunsFirstFramePlaysAtItsMediaTimePlusTheClampedDelay) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> mediaOffsetNs;  // media time relative to now; none: 0
        double delayMs;
        std::optional<std::int64_t> expectedOffsetNs;  // presentation relative to now; none: dropped
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {"no media time: now", std::nullopt, 750, 750'000'000},
        {"media time now", 0, 750, 750'000'000},
        {"40 ms behind: kept", -40'000'000, 750, -40'000'000 + 750'000'000},
        {"40.000001 ms behind: kept", -40'000'001, 750, -40'000'001 + 750'000'000},
        {"670 ms behind: still 80 ms ahead", -670'000'000, 750, 80'000'000},
        {"670.000001 ms behind: too late", -670'000'001, 750, std::nullopt},
        {"a second behind: too late", -1'000'000'000, 750, std::nullopt},
        {"ahead: kept", 5'000'000, 750, 5'000'000 + 750'000'000},
        {"delay 100: 300", 0, 100, 300'000'000},
        {"delay 300: 300", 0, 300, 300'000'000},
        {"delay 299.9999: 300", 0, 299.9999, 300'000'000},
        {"delay 2000: 1500", 0, 2000, 1'500'000'000},
        {"delay 750.4: rounded in ns", 0, 750.4, 750'400'000},
        {"delay 750.0000004: rounded in ns", 0, 750.0000004, 750'000'000},
        {"delay 750.0000005: rounded half away", 0, 750.0000005, 750'000'001},
        {"delay NaN: 300", 0, nan, 300'000'000},
        {"delay -inf: 300", 0, -inf, 300'000'000},
        {"delay inf: 1500", 0, inf, 1'500'000'000},
    };
    auto f = liveParty();
    const auto source = VelvaneAudioSource::system();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream(*f, kRed, source);  // a new run
        publishChannels(*f, [&](ChannelsState& s) { s.bufferDelayMs = c.delayMs; });
        const auto before = sentFrames(*f, kRed).size();
        const auto t = now(*f);
        send(*f, source, c.mediaOffsetNs ? static_cast<std::uint64_t>(static_cast<std::int64_t>(t) + *c.mediaOffsetNs) : 0);
        const auto frames = sentFrames(*f, kRed);
        if (!c.expectedOffsetNs) {
            EXPECT_EQ(frames.size(), before);
            EXPECT_EQ(f->engine->shared().audio.copy().channels.at(kRed).sequence, 0u) << "no sequence taken";
        } else {
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames.back().sequence, 1u);
            EXPECT_EQ(static_cast<std::int64_t>(frames.back().presentationNs - t), *c.expectedOffsetNs);
        }
        // Past the case's frame: a new run never begins before its channel's last frame ended.
        f->advance(2s);
    }
}

// Frames in a row on the real path: a late burst keeps the grid, a media-time jump is one
// counted re-anchor, frames behind the grid are dropped without taking a sequence number, and
// the send metrics count it all per channel.
TEST(SendPath, AChannelsFramesKeepTheGridAndItsMissesAreCounted) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    stream(*f, kRed, music);
    stream(*f, kBlue, music);
    const auto t0 = now(*f);
    const auto media = [&](int frame) { return t0 + static_cast<std::uint64_t>(frame) * 20'000'000; };
    send(*f, music, media(0));
    f->advance(150ms);  // a stall: frames 1 to 7 come in a burst
    for (int k = 1; k <= 7; ++k) send(*f, music, media(k));
    send(*f, music, media(22));  // the source skipped 14 frames
    send(*f, music, media(20));  // one that steps back: dropped
    send(*f, music, media(23));
    const auto frames = sentFrames(*f, kRed);
    ASSERT_EQ(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].sequence, i + 1);
        const int frame = i <= 7 ? static_cast<int>(i) : static_cast<int>(i) + 14;
        EXPECT_EQ(frames[i].presentationNs, media(frame) + 750'000'000);
    }
    EXPECT_EQ(sequences(*f, kBlue), sequences(*f, kRed));

    const auto metrics = f->read([](HostEngine& e) { return e.network()->metricsSnapshot(); });
    EXPECT_EQ(metrics.skippedFrames, (std::array<std::uint64_t, 3>{14, 0, 14}));
    EXPECT_EQ(metrics.reanchors, (std::array<std::uint64_t, 3>{1, 0, 1}));
    EXPECT_EQ(metrics.droppedFrames, (std::array<std::uint64_t, 3>{1, 0, 1}));
    // One line per channel: the re-anchor; the drop after it comes within the second.
    EXPECT_EQ(logLinesStarting(*f, "channel re-anchor "),
              (std::vector<std::string>{"channel re-anchor RED forward_ms=280.0 skipped=14 dropped=0 count=1",
                                        "channel re-anchor BLUE forward_ms=280.0 skipped=14 dropped=0 count=1"}));
    // A second on, the next re-anchor reports the drop folded since.
    f->advance(1s);
    send(*f, music, media(80));
    EXPECT_EQ(logLinesStarting(*f, "channel re-anchor ").back(),
              "channel re-anchor BLUE forward_ms=1120.0 skipped=56 dropped=1 count=1");
}

TEST(SendPath, AdvanceChannelSequencesTakesTheSourcesStreamingChannelsAndWraps) {
    const auto trackA = VelvaneAudioSource::testTrack(protocol::Uuid::random());
    const auto trackB = VelvaneAudioSource::testTrack(protocol::Uuid::random());
    struct Case {
        const char* name;
        std::map<VelvaneChannel, HostChannelRuntime> before;
        VelvaneAudioSource source;
        std::vector<ChannelSequence> advanced;
    };
    const std::vector<Case> cases{
        {"wraps after 4294967295", {{kRed, {trackA, true, 4294967295u}}}, trackA, {{kRed, 0}}},
        {"two channels in order, each its own",
         {{kBlue, {trackA, true, 7}}, {kRed, {trackA, true, 1}}, {kGreen, {trackB, true, 3}}},
         trackA,
         {{kRed, 2}, {kBlue, 8}}},
        {"not streaming: untouched", {{kRed, {trackA, false, 5}}}, trackA, {}},
        {"another test track: untouched", {{kRed, {trackB, true, 5}}}, trackA, {}},
        {"no runtime yet", {}, trackA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channels = c.before;
        const auto result = advanceChannelSequences(channels, c.source);
        EXPECT_EQ(std::vector<ChannelSequence>(result.begin(), result.end()), c.advanced);
        for (const auto& item : c.advanced) EXPECT_EQ(channels.at(item.channel).sequence, item.sequence);
    }
}

TEST(SendPath, EachChannelOfTheSourceGetsItsOwnSequenceAndResetsReanchorOnce) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    const auto click = VelvaneAudioSource::syncCheck();
    stream(*f, kRed, music);
    stream(*f, kBlue, music);
    stream(*f, kGreen, click);

    send(*f, music);
    send(*f, click);
    send(*f, music);
    EXPECT_EQ(sequences(*f, kRed), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(sequences(*f, kBlue), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(sequences(*f, kGreen), (std::vector<std::uint32_t>{1}));
    // Three publications with resets, one re-anchor, at the next frame of any source.
    EXPECT_EQ(logLinesStarting(*f, "monitor re-anchor"),
              (std::vector<std::string>{"monitor re-anchor source=This computer's audio targets=RED,BLUE"}));

    // Red switches to the click with its sequence reset: its next frame carries 1 (sent once
    // red's last frame has played: a new run never begins over the old one).
    f->advance(100ms);
    stream(*f, kRed, click);
    send(*f, click);
    send(*f, music);
    EXPECT_EQ(sequences(*f, kRed), (std::vector<std::uint32_t>{1, 2, 1}));
    EXPECT_EQ(sequences(*f, kGreen), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(sequences(*f, kBlue), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(logLinesStarting(*f, "monitor re-anchor").back(),
              "monitor re-anchor source=Sync Check targets=RED,GREEN");

    // A stopped channel gets nothing more; a publication without reset keeps the numbering.
    publishChannels(*f, [](ChannelsState& s) {
        s.channels[2].isStreaming = false;
        s.bufferDelayMs = 900;
    });
    send(*f, music);
    send(*f, click);
    EXPECT_EQ(sequences(*f, kBlue), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(sequences(*f, kRed), (std::vector<std::uint32_t>{1, 2, 1, 2}));
    EXPECT_EQ(logLinesStarting(*f, "monitor re-anchor").size(), 2u);
}

TEST(SendPath, ADJHeldChannelGetsNoHostFrames) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    stream(*f, kRed, music);
    stream(*f, kGreen, music);
    const auto dj = protocol::Uuid::random();
    f->onMain([&](HostEngine& e) {
        (void)e.seats().djSeats().hello(dj, "Booth");
        ASSERT_TRUE(e.seats().djSeats().approve(dj, kGreen).ok());
    });

    send(*f, music);
    send(*f, music);
    EXPECT_EQ(sequences(*f, kRed), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(sentFrames(*f, kGreen).empty());
    // Only the frames sent feed a channel's meter: 2 x 960 samples make three 512-sample windows.
    EXPECT_EQ(f->engine->channels().channelSpectrum(kRed)->windowsAnalysed(), 3u);
    EXPECT_EQ(f->engine->channels().channelSpectrum(kGreen)->windowsAnalysed(), 0u);
    // Its runtime still counts: the DJ relay numbers the channel's frames itself.
    EXPECT_EQ(f->engine->shared().audio.copy().channels.at(kGreen).sequence, 2u);
    EXPECT_EQ(logLinesStarting(*f, "monitor re-anchor").back(),
              "monitor re-anchor source=This computer's audio targets=RED");
}

TEST(SendPath, PCM16GoesOutAsItIsAndOpusAsOnePacketFromTheChannelsEncoder) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    stream(*f, kRed, music);
    const auto pcm = toneFrame(1000.0);

    publishChannels(*f, [](ChannelsState& s) { s.codec = VelvaneCodec::pcm16; });
    send(*f, music, 0, pcm);
    auto frame = sentFrames(*f, kRed).back();
    EXPECT_EQ(frame.codec, 0);
    EXPECT_EQ(frame.pcm, pcm);

    // 144 kbit/s at a constant rate: 360 bytes per 20 ms.
    publishChannels(*f, [](ChannelsState& s) { s.codec = VelvaneCodec::opus; });
    send(*f, music, 0, pcm);
    frame = sentFrames(*f, kRed).back();
    EXPECT_EQ(frame.codec, 1);
    EXPECT_EQ(frame.pcm.size(), 360u);
    auto decoder = audio::OpusDecoder::make().value();
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(decoder->decode(frame.pcm).has_value());

    // The encoder keeps its settings until the encoders are dropped.
    publishChannels(*f, [](ChannelsState& s) { s.opusBitrate = 64000; });
    send(*f, music, 0, pcm);
    EXPECT_EQ(sentFrames(*f, kRed).back().pcm.size(), 360u);
    f->onMain([](HostEngine& e) { e.channels().dropOpusEncoders(); });
    f->runDue();
    send(*f, music, 0, pcm);
    EXPECT_EQ(sentFrames(*f, kRed).back().pcm.size(), 160u);

    // Dropping one channel's encoder (its start or source switch) leaves the others alone.
    stream(*f, kGreen, music);
    send(*f, music, 0, pcm);
    publishChannels(*f, [](ChannelsState& s) { s.opusBitrate = 144000; });
    f->onMain([](HostEngine& e) { e.channels().dropOpusEncoder(kGreen); });
    f->runDue();
    send(*f, music, 0, pcm);
    EXPECT_EQ(sentFrames(*f, kRed).back().pcm.size(), 160u);
    EXPECT_EQ(sentFrames(*f, kGreen).back().pcm.size(), 360u);
}

TEST(SendPath, ASubscribedGuestReceivesItsChannelsFramesOnTheWire) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    stream(*f, kRed, music);
    stream(*f, kGreen, VelvaneAudioSource::syncCheck());
    auto guest = f->guest();
    guest->hello("Anna");
    guest->subscribe(0);
    ASSERT_TRUE(f->waitUntil([&] {
        return f->read([](HostEngine& e) { return e.channels().listenerCount(kRed); }) == 1;
    }));
    (void)guest->collect(50ms, f->pump());

    const auto base = now(*f);
    publishChannels(*f, [](ChannelsState& s) { s.codec = VelvaneCodec::pcm16; });
    send(*f, music, base);
    send(*f, VelvaneAudioSource::syncCheck(), base);
    publishChannels(*f, [](ChannelsState& s) { s.codec = VelvaneCodec::opus; });
    send(*f, music, base + 20'000'000);

    std::vector<protocol::VelvaneAudioPacket> packets;
    const auto fivePackets = [](const std::vector<std::vector<std::uint8_t>>& got) {
        return network::testing::messagesOf<protocol::VelvaneMessage::Audio>(got).size() >= 5;
    };
    for (const auto& bytes : guest->collectUntil(fivePackets, f->pump())) {
        for (auto& message : protocol::VelvaneMessage::decodeAll(bytes)) {
            if (const auto* audio = message.as<protocol::VelvaneMessage::Audio>()) packets.push_back(audio->packet);
        }
    }
    ASSERT_EQ(packets.size(), 5u);  // 3840 bytes in fragments of 1174, then one Opus packet
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].channel, 0);
        EXPECT_EQ(packets[i].codec, 0);
        EXPECT_EQ(packets[i].sequence, 1u);
        EXPECT_EQ(packets[i].presentationNs, base + 750'000'000);
        EXPECT_EQ(packets[i].fragmentIndex, i);
        EXPECT_EQ(packets[i].fragmentCount, 4);
        EXPECT_EQ(packets[i].payload.size(), i < 3 ? 1174u : 3840u - 3 * 1174u);
    }
    EXPECT_EQ(packets[4].channel, 0);
    EXPECT_EQ(packets[4].codec, 1);
    EXPECT_EQ(packets[4].sequence, 2u);
    EXPECT_EQ(packets[4].presentationNs, base + 20'000'000 + 750'000'000);
    EXPECT_EQ(packets[4].fragmentCount, 1);

    // The statistics line counts the published guests.
    f->advance(1100ms);
    send(*f, music);
    const auto stats = logLinesStarting(*f, "sent frames=");
    ASSERT_FALSE(stats.empty());
    EXPECT_NE(stats.back().find(" guests=1 "), std::string::npos) << stats.back();
}

TEST(SendPath, MonitorHearsFollowsMuteThenSoloThenTheMonitoredChannel) {
    struct Case {
        const char* name;
        bool hear;
        VelvaneChannel monitor;
        std::uint8_t mute, solo;
        std::array<bool, 3> heard;  // red, green, blue
    };
    const std::vector<Case> cases{
        {"monitor off", false, kRed, 0, 0, {false, false, false}},
        {"no solo: the monitored channel", true, kGreen, 0, 0, {false, true, false}},
        {"red soloed and muted: not heard", true, kRed, 0b001, 0b001, {false, false, false}},
        {"solo wins over the monitored channel", true, kRed, 0, 0b110, {false, true, true}},
        {"mute wins over the monitored channel", true, kBlue, 0b100, 0, {false, false, false}},
        {"mute one of two solos", true, kRed, 0b010, 0b011, {true, false, false}},
    };
    auto f = liveParty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishChannels(*f, [&](ChannelsState& s) {
            s.hearWhatCrowdHears = c.hear;
            s.monitorChannel = c.monitor;
            s.monitorMuteMask = c.mute;
            s.monitorSoloMask = c.solo;
        });
        for (auto channel : protocol::kAllChannels) {
            EXPECT_EQ(f->engine->monitor().monitorHears(channel), c.heard[protocol::rawValue(channel)]) << protocol::channelWord(channel);
        }
    }
}

TEST(SendPath, StatisticsAndTimelineLinesAtMostOnceASecond) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    stream(*f, kRed, music);
    f->advance(1100ms);

    // A frame of a source nobody plays still writes the lines.
    send(*f, VelvaneAudioSource::crowdQueue());
    EXPECT_EQ(logLinesStarting(*f, "sent frames=").back(),
              "sent frames=0 guests=0 src_hz=48000.0 capture_hz=48000.0 delay_ms=750 codec=Opus mbps=0.00 queue=0 "
              "dropped=0 paused_guests=0");
    EXPECT_EQ(logLinesStarting(*f, "timeline ").back(),
              "timeline stream_ahead_ms=+750.0 send_lag_ms=0.0 monitor_error_ms=+0.000 monitor=off "
              "offset_monitor_vs_stream_ms=+0.0");
    const auto statsBefore = logLinesStarting(*f, "sent frames=").size();
    const auto timelineBefore = logLinesStarting(*f, "timeline ").size();

    // 60 frames 20 ms apart, 30 ms late each: one more line each, at the first frame more than
    // a second after the last lines (+1020 ms).
    publishChannels(*f, [](ChannelsState& s) {
        s.bufferDelayMs = 2000;
        s.codec = VelvaneCodec::pcm16;
    });
    for (int i = 0; i < 60; ++i) {
        f->advance(20ms);
        send(*f, music, now(*f) - 30'000'000);
    }
    const auto stats = logLinesStarting(*f, "sent frames=");
    const auto timeline = logLinesStarting(*f, "timeline ");
    ASSERT_EQ(stats.size(), statsBefore + 1);
    ASSERT_EQ(timeline.size(), timelineBefore + 1);
    // The published delay, unclamped; the lead with the clamped one.
    EXPECT_EQ(stats.back().substr(0, stats.back().find(" mbps=")),
              "sent frames=1 guests=0 src_hz=48000.0 capture_hz=48000.0 delay_ms=2000 codec=PCM 16");
    EXPECT_EQ(timeline.back(),
              "timeline stream_ahead_ms=+1470.0 send_lag_ms=30.0 monitor_error_ms=+0.000 monitor=off "
              "offset_monitor_vs_stream_ms=+0.0");

    // The monitor's state: idle when it hears none of the frame's channels, on when it does.
    publishChannels(*f, [](ChannelsState& s) {
        s.hearWhatCrowdHears = true;
        s.monitorChannel = kGreen;
    });
    f->advance(1100ms);
    send(*f, music);
    EXPECT_NE(logLinesStarting(*f, "timeline ").back().find(" monitor=idle "), std::string::npos);
    publishChannels(*f, [](ChannelsState& s) { s.monitorSoloMask = 0b001; });
    f->advance(1100ms);
    send(*f, music);
    EXPECT_NE(logLinesStarting(*f, "timeline ").back().find(" monitor=on "), std::string::npos);
}

TEST(SendPath, TheJitterWatchCountsIntervalsAndLogsGaps) {
    auto f = liveParty();
    const auto music = VelvaneAudioSource::system();
    stream(*f, kRed, music);
    auto sendLines = [&] { return logLinesStarting(*f, "send"); };
    auto watch = [&](const std::string& reason) {
        f->onMain([&](HostEngine& e) { EngineTestAccess::startSendJitterWatch(e, reason); });
        f->runDue();
    };
    send(*f, music);
    const auto start = sendLines().size();

    watch("start RED");
    f->advance(20ms);
    send(*f, music);
    f->advance(21ms);
    send(*f, music);
    f->advance(45ms);
    send(*f, music);
    // A new watch sums up the running one first.
    watch("stop RED");
    f->advance(60ms);
    send(*f, music);
    // The first frame at or after the watch's end sums it up, after counting its own interval.
    f->advance(1940ms);
    send(*f, music);
    // Without a watch only the gap is logged.
    f->advance(60ms);
    send(*f, music);
    // A reset channel's intervals start afresh.
    stream(*f, kRed, music);
    f->advance(100ms);
    send(*f, music);

    auto lines = sendLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
    const std::vector<std::string> expected{
        "send-jitter watch 2.0s reason=start RED",
        "send-interval RED interval_ms=20.0 jitter_ms=0.0",
        "send-interval RED interval_ms=45.0 jitter_ms=25.0",
        "send-jitter summary RED n=3 max_ms=25.0 gaps=1; GREEN n=0 max_ms=0.0 gaps=0; BLUE n=0 max_ms=0.0 gaps=0",
        "send-jitter watch 2.0s reason=stop RED",
        "send-interval RED interval_ms=60.0 jitter_ms=40.0",
        "send gap_ms=60.0 channel=RED seq_interval_ms=60.0",
        "send-interval RED interval_ms=1940.0 jitter_ms=1920.0",
        "send gap_ms=1940.0 channel=RED seq_interval_ms=1940.0",
        "send-jitter summary RED n=2 max_ms=1920.0 gaps=2; GREEN n=0 max_ms=0.0 gaps=0; BLUE n=0 max_ms=0.0 gaps=0",
        "send gap_ms=60.0 channel=RED seq_interval_ms=60.0",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace velvane::engine
