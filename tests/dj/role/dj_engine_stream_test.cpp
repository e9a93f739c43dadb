// The DJ engine's seat, stream and controls against a scripted loopback host on virtual
// time: approval and capture, 50 djAudio datagrams a second with their sequence and
// presentation times, gain, pause, the exact djControl bytes, decisions and liveness, song
// requests, moderation, capture outcomes and the permission re-check.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/capture/recording_access.h"
#include "audio/core/opus_decoder.h"
#include "dj/role/dj_rules.h"
#include "protocol/message_type.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

// The next 20 ms of a 1 kHz tone at amplitude 10000 on both channels; n counts sample frames.
Bytes toneFrame(std::size_t& n) {
    // 960 sample frames of two 16-bit channels make 960 * 2 * 2 = 3840 bytes, the PCM size of one
    // 20 ms frame at 48 kHz.
    Bytes frame(3840);
    for (std::size_t i = 0; i < 960; ++i, ++n) {
        // One cycle takes 48 samples, so a frame holds 20 whole cycles; n = 12 is a quarter cycle
        // and gives the peak, 10000. The caller owns n, so the next call goes on where this one
        // stopped.
        const auto s = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * M_PI * 1000.0 * n / 48000.0)));
        for (std::size_t c = 0; c < 2; ++c) {
            // Samples are little-endian and interleaved: 10000 is 0x2710 and is stored as 0x10,
            // 0x27. The cast to unsigned comes before the shift so that a negative sample is split
            // by its bit pattern.
            frame[(i * 2 + c) * 2] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF);
            frame[(i * 2 + c) * 2 + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
        }
    }
    return frame;
}

using DJStream = DJEngineFixture;

// The expected presentation times are worked out beside each feed from the engine's own estimator
// and compared exactly with what the host received. This works because the test moves the virtual
// clock itself, between frames.
TEST_F(DJStream, ApprovalThenFiftyFramesASecondStampedInHostTime) {
    ScriptedHost host;
    joinAndAck(host);
    // One usable sync exchange: the host clock is about 5 s ahead.
    loop.advance(2ms);
    // The answers go out 2 ms of virtual time after the join, and that wait is the whole round
    // trip measured below.
    answerSyncs(host);
    ASSERT_TRUE(pumpUntil([&] { return state().rttNs != 0; }));
    EXPECT_EQ(state().rttNs, 2'000'000u);

    // The numbers after the host are status, channel and reason. Status 1 approves, and channel 1
    // is green; red is 0 and blue is 2.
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

    // The host's queue was emptied just before, so the packets counted after the loop come from
    // these 50 frames alone.
    const auto frame = constantFrame(1000);
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < 50; ++i) {
        const auto now = loop.clock().nowNs();
        const std::uint64_t captureNs = now - 5'000'000;  // 5 ms old
        capture->feed(frame, captureNs);
        // The offset is read at the same virtual instant at which the engine handles the frame,
        // because the estimate may change as time passes. Reading it after the advance could give
        // another value.
        const std::int64_t offset = engine->estimator().offsetAt(static_cast<std::int64_t>(now));
        // Host time of capture plus a 750 ms lead. With an offset of exactly 5 s, a frame captured
        // at 100 ms would be stamped 5.85 s.
        expected.push_back(static_cast<std::uint64_t>(offset + static_cast<std::int64_t>(captureNs)) + 750'000'000);
        // Due work runs before the clock moves on, so each frame is handled at the time its
        // expected stamp was computed for.
        loop.runDue();
        loop.advance(20ms);
    }
    const auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 50u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // The first sequence number is 1, not 0, hence the shift from the loop index.
        EXPECT_EQ(packets[i].sequence, i + 1);
        EXPECT_EQ(packets[i].channel, 1);
        EXPECT_EQ(packets[i].codec, 1);
        // An Opus frame at this rate fits one datagram, so index 0 of 1 is the only valid fragment
        // pair here.
        EXPECT_EQ(packets[i].fragmentIndex, 0);
        EXPECT_EQ(packets[i].fragmentCount, 1);
        // Exact equality, not a tolerance: a stamp based on send time instead of capture time
        // would be 5 ms off and fail. The index is printed to show which frame differs.
        EXPECT_EQ(packets[i].presentationNs, expected[i]) << i;
    }
    // The estimate may miss the nominal 5 s by 2 ms, as much as the round trip of the sync
    // exchange.
    EXPECT_NEAR(static_cast<double>(engine->estimator().offsetAt(static_cast<std::int64_t>(loop.clock().nowNs()))),
                5e9, 2e6);
    settle();
    EXPECT_TRUE(logHas("sent channel=GREEN seq=1"));
}

// A 1 kHz tone fed through capture arrives as Opus that decodes to that tone.
TEST_F(DJStream, OpusFramesDecodeToTheTone) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, opusAt(144000));
    // Kept outside the loop so that the 25 frames form one unbroken tone half a second long.
    std::size_t n = 0;
    for (int f = 0; f < 25; ++f) {
        capture->feed(toneFrame(n), loop.clock().nowNs());
        loop.runDue();
        loop.advance(20ms);
    }
    const auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 25u);
    // One decoder takes all packets in order, since Opus carries state from frame to frame; a new
    // decoder for each packet would not reproduce a steady tone.
    auto decoder = audio::OpusDecoder::make().value();
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> last;
    for (const auto& packet : packets) {
        ASSERT_EQ(packet.codec, 1);
        auto pcmOut = decoder->decode(std::span<const std::uint8_t>(packet.payload));
        ASSERT_TRUE(pcmOut);
        // Overwritten on each pass, so the measurements below see the last frame, when codec
        // start-up no longer affects the level.
        last = *pcmOut;
    }
    // The last decoded frame: the tone's level and a 1 kHz zero-crossing rate (40 a frame).
    double energy = 0;
    int crossings = 0;
    std::int16_t previous = 0;
    for (std::size_t i = 0; i < 960; ++i) {
        // A step of 4 bytes skips the right channel. The two bytes are joined low first, and the
        // cast to 16 bits brings the sign back: 0xF0 and 0xD8 become 0xD8F0, which is -10000.
        const auto s = static_cast<std::int16_t>(last[i * 4] | (last[i * 4 + 1] << 8));
        energy += static_cast<double>(s) * s;
        // A crossing is a change of sign between neighbours. The first sample has no neighbour
        // before it, so it is left out and does not get compared with the initial zero.
        if (i > 0 && ((previous < 0) != (s < 0))) ++crossings;
        previous = s;
    }
    // A sine of amplitude 10000 has an RMS of about 7071. The margin of 1000 allows for lossy
    // coding but would catch a halved or doubled level.
    EXPECT_NEAR(std::sqrt(energy / 960), 10000 / std::sqrt(2.0), 1000);
    // A 1 kHz tone crosses zero 2000 times a second, or 40 times in 20 ms; two either way covers
    // crossings at the frame's edges.
    EXPECT_NEAR(crossings, 40, 2);
}

// The page's level bars read the engine's meter: idle until audio is sent, then the tone's
// band stands out. Frames that are not sent (paused) leave it as it was.
TEST_F(DJStream, TheLevelBarsShowTheSentAudio) {
    using Spectrum = audio::PlaybackSpectrum;
    // The meter is taken before any host exists and kept through the join, as a page would hold
    // it.
    const auto meter = engine->spectrum();
    ASSERT_TRUE(meter);
    EXPECT_EQ(engine->spectrum(), meter);  // one meter for the engine's life
    for (const float bar : meter->bars()) EXPECT_FLOAT_EQ(bar, Spectrum::kIdleBar);

    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    // Paused before the first frame, so the idle bars checked after this loop cannot be left over
    // from audio sent earlier.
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
    // 35 frames were fed and 25 arrive: the ten from the pause are dropped, not held back for the
    // resume.
    EXPECT_EQ(audioAt(host).size(), 25u);
    const auto bars = meter->bars();
    // The expected band follows from 24 * ln(1000/40) / ln(16000/40), about 12.9, which falls in
    // band 12. One band either way is accepted for spread between neighbours.
    const auto loudest = static_cast<std::size_t>(std::distance(bars.begin(), std::ranges::max_element(bars)));
    // 1 kHz lies in band 12 of 24 logarithmic bands from 40 Hz to 16 kHz.
    EXPECT_NEAR(static_cast<double>(loudest), 12.0, 1.0);
    // The peak must be clearly raised and both ends of the range lower, so a meter that lifts
    // every bar alike does not pass.
    EXPECT_GT(bars[loudest], 0.5f);
    EXPECT_LT(bars.front(), bars[loudest]);
    EXPECT_LT(bars.back(), bars[loudest]);
}

// Uncompressed frames let the gain be checked to the exact sample value, which lossy Opus would
// not allow.
TEST_F(DJStream, PcmAtTheHostsCodecAndGainApplied) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    // 6 dB is a factor of 10^(6/20), about 1.9953, so samples of 1000 leave as 1995.
    onMain([](DJEngine& e) { e.setGainDb(6.0); });
    capture->feed(constantFrame(1000), loop.clock().nowNs());
    settle();
    const auto sent = host.drain();
    ASSERT_EQ(sent.size(), 1u);
    // The 3840 bytes of PCM travel whole behind 26 bytes of headers, so a raw frame too is one
    // datagram.
    EXPECT_EQ(sent[0].size(), 3866u);
    const auto packets = ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(sent);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].packet.codec, 0);
    EXPECT_EQ(packets[0].packet.payload, constantFrame(1995));
}

TEST_F(DJStream, PauseStopsFramesAndResumeSendsAgain) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::blue, pcm());
    onMain([](DJEngine& e) { e.togglePause(); });
    EXPECT_EQ(state().status, "Send paused — guests see this channel idle");
    (void)host.drain();
    for (int i = 0; i < 10; ++i) {
        capture->feed(constantFrame(5), loop.clock().nowNs());
        // Time moves on with each frame, so a paused frame that was merely delayed would have 200
        // ms to show up at the host.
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

// The header and record of one djControl, built field by field.
Bytes controlBytes(const protocol::Uuid& dj, std::uint8_t kind, std::uint8_t channel, std::uint8_t flag,
                   std::string_view text) {
    // Built without the production encoder, so that a layout error there cannot cancel itself out
    // in the comparison. The magic takes 4 bytes, which puts the version at index 4 and the
    // message type at index 5.
    Bytes bytes(std::begin(protocol::kMessageMagic), std::end(protocol::kMessageMagic));
    bytes.push_back(protocol::kProtocolVersion);
    bytes.push_back(protocol::rawValue(protocol::VelvaneMessageType::djControl));
    bytes.push_back(0);
    bytes.push_back(0);
    // The DJ's 16 id bytes end the fixed part at 24 bytes; kind, channel, flag and text length
    // then bring a control without text to 28.
    bytes.insert(bytes.end(), dj.bytes().begin(), dj.bytes().end());
    bytes.push_back(kind);
    bytes.push_back(channel);
    bytes.push_back(flag);
    // The length is a single byte, so text must stay within 255 bytes; the longest used here is
    // 48.
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Seven edits and requests lead to five datagrams, compared in the order they were made. Kind 1 is
// pause, 2 the now-playing text, 3 a channel request and 4 whether song requests are accepted.
TEST_F(DJStream, EachControlIsOneDatagramWithExactBytes) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    const auto id = engine->djID();
    onMain([](DJEngine& e) {
        e.togglePause();
        // Setting the text sends nothing by itself; the commit does. Outer blanks are trimmed, and
        // each inner run of spaces, tabs or line breaks becomes one space.
        e.setNowPlayingText("  Two\tWords and\nmore  ");
        e.commitNowPlaying();
        e.requestChannel(VelvaneChannel::blue);
        e.requestChannel(VelvaneChannel::red);  // already held: nothing
        e.setAcceptingRequests(true);
        // Longer than the limit, to show that a commit cuts the text to 48 characters both on the
        // wire and in the page's state.
        e.setNowPlayingText(std::string(60, 'x'));
        e.commitNowPlaying();
    });
    settle();
    std::vector<Bytes> controls;
    for (const auto& d : host.drain()) {
        // The size test guards the read of index 5. Audio, clock sync and other traffic is
        // skipped, so the count below concerns controls alone.
        if (d.size() > 5 && d[5] == protocol::rawValue(protocol::VelvaneMessageType::djControl)) controls.push_back(d);
    }
    ASSERT_EQ(controls.size(), 5u);
    // 255 fills the channel byte of controls that name no channel; the channel request at index 2
    // carries the real number, 2 for blue.
    EXPECT_EQ(controls[0], controlBytes(id, 1, 255, 1, ""));
    EXPECT_EQ(controls[1], controlBytes(id, 2, 255, 0, "Two Words and more"));
    EXPECT_EQ(controls[2], controlBytes(id, 3, 2, 0, ""));
    EXPECT_EQ(controls[3], controlBytes(id, 4, 255, 1, ""));
    EXPECT_EQ(controls[4], controlBytes(id, 2, 255, 0, std::string(48, 'x')));
    EXPECT_EQ(state().nowPlayingText, std::string(48, 'x'));
    EXPECT_EQ(state().status, "Asked the host for BLUE");
    EXPECT_TRUE(state().acceptingRequests);
}

// A move to another channel must not interrupt capture, and the host has to be told again of the
// text, the request setting and the pause state for the new channel.
TEST_F(DJStream, ReassignWhileLiveKeepsCaptureAndReannounces) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, opusAt(144000));
    onMain([](DJEngine& e) {
        e.setNowPlayingText("Track");
        e.commitNowPlaying();
        e.setAcceptingRequests(true);
    });
    settle();
    (void)host.drain();
    // Status 4 is a reassignment, here to channel 2. The queue was emptied first, so the controls
    // read afterwards are the repeated ones and not the originals.
    decide(host, 4, 2, 0, opusAt(144000));
    ASSERT_TRUE(pumpUntil([&] { return state().channel == VelvaneChannel::blue; }));
    EXPECT_EQ(state().status, "On BLUE");
    EXPECT_EQ(state().phase, DJPhase::live);
    // Still the one start made at approval: a second would mean that the move had restarted
    // capture.
    EXPECT_EQ(capture->starts, 1);
    const auto controls = ScriptedHost::messagesOf<VelvaneMessage::DJControl>(host.drain());
    // The order is part of the check: text, then the request setting, then pause. The pause
    // control is sent even though the DJ is not paused, with flag 0.
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].control.kind, 2);
    EXPECT_EQ(controls[0].control.text, "Track");
    EXPECT_EQ(controls[1].control.kind, 4);
    EXPECT_EQ(controls[1].control.flag, 1);
    EXPECT_EQ(controls[2].control.kind, 1);
    EXPECT_EQ(controls[2].control.flag, 0);
}

TEST_F(DJStream, DenialsRemovalsAndLiveness) {
    struct Case {
        std::uint8_t status;
        std::uint8_t reason;
        DJPhase phase;
        const char* text;
        const char* log;
    };
    // Status 2 is a denial and 3 a removal. Both denials share a phase, but reason 1 has a text of
    // its own while reason 2 gets the general one; the log names each reason.
    const Case cases[] = {
        {2, 1, DJPhase::denied, "No free channel right now", "denied reason=noFreeChannel"},
        {2, 2, DJPhase::denied, "The host didn’t approve", "denied reason=partyEnded"},
        {3, 4, DJPhase::kicked, "The host took this channel back", "kicked reason=takenBack"},
        {3, 5, DJPhase::kicked, "The host ended this DJ seat", "kicked reason=replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // Each case gets a new host, but the engine is shared by all of them, so every pass has to
        // end with a leave before the next join.
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::red, pcm());
        decide(host, c.status, 0, c.reason);
        ASSERT_TRUE(pumpUntil([&] { return state().phase == c.phase; }));
        EXPECT_EQ(state().status, c.text);
        // Both outcomes end the link as well as the seat, and capture has to stop with it.
        EXPECT_FALSE(state().connected);
        EXPECT_TRUE(logHas(c.log));
        onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
        onMain([](DJEngine& e) { e.leave(false); });
        settle();
    }
}

TEST_F(DJStream, ChannelsLiveDropsAndRecovers) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    VelvaneMessage::HostChannelsLive live;
    // Bit n stands for channel n: 0b001 leaves out green, which is bit 1, so this DJ counts as
    // dropped. The mask for song requests is read the same way, and 0b010 turns them on for green.
    live.channelsLive = 0b001;  // red only
    live.acceptingRequests = 0b010;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    EXPECT_EQ(state().status, "Channel dropped — keep playing, it will recover");
    EXPECT_TRUE(state().acceptingRequests);
    // A dropped DJ keeps sending; its next frame turns the page live again.
    capture->feed(constantFrame(1), loop.clock().nowNs());
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    // Dropped a second time, so that recovery by the host's report is tested apart from recovery
    // by a sent frame.
    live.channelsLive = 0;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    // All eight bits are set although there are three channels; the extra bits must not upset the
    // reading of bit 1.
    live.channelsLive = 0xFF;
    live.acceptingRequests = 0;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    EXPECT_FALSE(state().acceptingRequests);
}

// A paused DJ's channel is idle on the host by its own choice: whatever the host then reports
// of the channel, and after a move, the page keeps saying so until the DJ resumes.
TEST_F(DJStream, APausedDJsPageSaysPausedWhateverTheHostReports) {
    // The phase still follows the host's reports step by step, while the status text is held by
    // the pause. The two are checked separately for that reason.
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    onMain([](DJEngine& e) { e.togglePause(); });
    const auto channelsLive = [](std::uint8_t mask) {
        VelvaneMessage::HostChannelsLive live;
        live.channelsLive = mask;
        return VelvaneMessage(live);
    };
    VelvaneMessage::DJDecision move;
    move.djID = engine->djID();
    move.status = 4;
    move.channel = 2;
    move.config = pcm();
    struct Step {
        const char* what;
        VelvaneMessage message;
        DJPhase phase;
        VelvaneChannel channel;
    };
    // The steps build on one another: the phase changes at every step, so each wait needs its own
    // message to take effect and cannot pass on what the previous step left.
    const Step steps[] = {
        {"green not live", channelsLive(0b001), DJPhase::dropped, VelvaneChannel::green},
        {"every channel live", channelsLive(0xFF), DJPhase::live, VelvaneChannel::green},
        {"nothing live", channelsLive(0), DJPhase::dropped, VelvaneChannel::green},
        {"moved to blue", VelvaneMessage(move), DJPhase::live, VelvaneChannel::blue},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        host.reply(step.message);
        // Phase and channel are awaited together, so the move is judged after both have changed.
        ASSERT_TRUE(pumpUntil([&] { return state().phase == step.phase && state().channel == step.channel; }));
        EXPECT_EQ(state().status, "Send paused — guests see this channel idle");
    }
    onMain([](DJEngine& e) { e.togglePause(); });
    // The resume shows the channel the DJ was moved to during the pause, not the one on which the
    // pause began.
    EXPECT_EQ(state().status, "On BLUE");
}

// Leave pressed while a decision from the host is on its way (read from the socket, not yet
// applied): it belongs to the session the DJ left and changes nothing there.
TEST_F(DJStream, ADecisionOnItsWayWhenTheDJLeavesIsIgnored) {
    struct Case {
        const char* what;
        std::uint8_t status;
        std::uint8_t reason;
    };
    const Case cases[] = {
        {"approval", 1, 0}, {"denial", 2, 1}, {"removal", 3, 4}, {"reassignment", 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::red, pcm());
        settle();
        // Capture is shared by all cases, so its start count is compared with the value before the
        // decision rather than with a fixed number.
        const int starts = capture->starts;
        decide(host, c.status, 0, c.reason, pcm());
        // The datagram waits on the net queue; the user's Leave runs on main before the
        // decision it leads to.
        ASSERT_TRUE(loop.waitForDueTask(5s));
        // Leave is queued on main first, while the decision still waits on the net queue. When the
        // decision reaches main, the session it was meant for is already over.
        main.post([this] { engine->leave(true); });
        // Long enough for the late decision to reach main and show any effect, including a new
        // capture start or audio after an approval.
        advance(2s, 100ms);
        const auto s = state();
        EXPECT_EQ(s.phase, DJPhase::browse);
        EXPECT_EQ(s.status, "Find a party on this Wi-Fi");
        EXPECT_FALSE(s.channel.has_value());
        EXPECT_FALSE(s.connected);
        EXPECT_EQ(capture->starts, starts);
        EXPECT_FALSE(capture->running);
        EXPECT_TRUE(audioAt(host).empty());
    }
}

// A host that stops answering (its process gone, its port refusing): within a few seconds
// the DJ drops the link, stops capture and starts the usual retry, and the page says so. A
// host that answers every second keeps the DJ live however long.
TEST_F(DJStream, AHostThatStopsAnsweringDropsTheLinkAndRetries) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    // Ten seconds is twice the time allowed below for noticing a silent host, so answered syncs
    // must be what keeps this link up; no audio is fed meanwhile.
    for (int second = 0; second < 10; ++second) {
        answerSyncs(host);
        advance(1s, 100ms);
    }
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_TRUE(state().connected);

    host.close();
    const auto closedNs = loop.clock().nowNs();
    // The 6 s bound ends the loop even if the silence goes unnoticed; the 5 s check after it then
    // fails instead of the test hanging.
    while (state().phase == DJPhase::live && loop.clock().nowNs() - closedNs < 6'000'000'000) {
        capture->feed(constantFrame(3), loop.clock().nowNs());
        advance(20ms);
    }
    EXPECT_LE(loop.clock().nowNs() - closedNs, 5'000'000'000u);
    const auto s = state();
    EXPECT_EQ(s.phase, DJPhase::dropped);
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(capture->running);
    // The join that succeeded was attempt 1, so the first retry is already counted as 2 while it
    // waits.
    EXPECT_EQ(s.status, "Retrying… (attempt 2)");
    EXPECT_TRUE(logHas("reason=host-silent"));

    // The host comes back on its port: the dropped link sends it nothing, the reconnect after
    // the back-off asks again, and an approval puts the DJ back on the air.
    const auto port = host.port();
    // Bound to the old port, so that a retry to the address the DJ already knows reaches this
    // host.
    ScriptedHost restarted(port);
    // The retry is still pending after 1.1 s and must have gone out by 1.3 s. Checking on both
    // sides shows that the back-off neither ends early nor is skipped.
    advance(1100ms, 100ms);
    EXPECT_TRUE(restarted.drain().empty());
    advance(200ms, 100ms);
    const auto hello = awaitDatagram(restarted);
    ASSERT_TRUE(hello);
    EXPECT_EQ(state().connectAttempt, 2);
    restarted.reply(VelvaneMessage::DJHelloAck{});
    // Acknowledging the hello does not restore the seat; the DJ returns to the air with this new
    // approval.
    VelvaneMessage::DJDecision approval;
    approval.djID = engine->djID();
    approval.status = 1;
    approval.channel = 1;
    approval.config = pcm();
    restarted.reply(approval);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    EXPECT_TRUE(state().connected);
}

TEST_F(DJStream, SongRequestActionsCarryTitleAndArtist) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    // Two requests that differ in title alone, so that acting on the wrong one is noticed.
    for (const char* title : {"First", "Second"}) {
        VelvaneMessage::SongRequest request;
        request.request.channel = 1;
        request.request.action = 0;
        request.request.count = 1;
        request.request.title = title;
        request.request.artist = "Band";
        host.reply(request);
    }
    ASSERT_TRUE(pumpUntil([&] { return state().songRequests.size() == 2; }));
    (void)host.drain();
    // Copied out of the state because approval removes the entry from the list. Taking the second
    // one shows that removal goes by the request and not by its position at the front.
    const auto second = state().songRequests[1];
    onMain([&](DJEngine& e) { e.approveSongRequest(second); });
    settle();
    ASSERT_EQ(state().songRequests.size(), 1u);
    EXPECT_EQ(state().songRequests[0].title, "First");
    const auto sent = ScriptedHost::messagesOf<VelvaneMessage::SongRequest>(host.drain());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.action, 3);
    EXPECT_EQ(sent[0].request.channel, 1);
    // The track id and count go out as 0, so title and artist are what tell the host which song is
    // meant.
    EXPECT_EQ(sent[0].request.trackID, 0u);
    EXPECT_EQ(sent[0].request.count, 0);
    EXPECT_EQ(sent[0].request.title, "Second");
    EXPECT_EQ(sent[0].request.artist, "Band");
    // An answer from the DJ carries the DJ's own id in the guest field.
    EXPECT_EQ(sent[0].request.guestID, engine->djID());
    onMain([](DJEngine& e) { e.clearSongRequests(); });
    settle();
    EXPECT_TRUE(state().songRequests.empty());
    const auto clear = ScriptedHost::messagesOf<VelvaneMessage::SongRequest>(host.drain());
    ASSERT_EQ(clear.size(), 1u);
    // One message with action 4 clears the whole channel; no answer is sent for each request.
    EXPECT_EQ(clear[0].request.action, 4);
    EXPECT_EQ(clear[0].request.channel, 1);
}

TEST_F(DJStream, ModerationAndTheResyncCooldown) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    VelvaneMessage::DJChannelInfo info;
    info.info.channel = 1;
    info.info.listeners = 2;
    const auto guest = protocol::Uuid::random();
    info.info.guests = {{guest, 0, "Ann", 1}};
    host.reply(info);
    ASSERT_TRUE(pumpUntil([&] { return state().channelGuests.size() == 1; }));
    EXPECT_EQ(state().listeners, 2);
    (void)host.drain();
    // The mute shows in the state at once, before the host has confirmed anything.
    onMain([&](DJEngine& e) { e.toggleGuestMute(e.state().channelGuests[0]); });
    EXPECT_EQ(state().channelGuests[0].muted, 1);
    std::vector<Bytes> sent;
    onMain([](DJEngine& e) { e.resyncEveryone(); });
    // Syncs are answered while time passes, because the test runs past the time after which a
    // silent host is dropped. What the host received in that time is collected, so the counts
    // below cover the whole run.
    std::ranges::move(advanceAnswering(host, 4s), std::back_inserter(sent));
    onMain([](DJEngine& e) { e.resyncEveryone(); });  // within 10 s: dropped
    // 4 s and 7 s make 11 s since the first request, so the third call is past the pause.
    std::ranges::move(advanceAnswering(host, 7s), std::back_inserter(sent));
    onMain([](DJEngine& e) { e.resyncEveryone(); });
    onMain([&](DJEngine& e) { e.kickGuest(guest); });
    settle();
    std::ranges::move(host.drain(), std::back_inserter(sent));
    EXPECT_EQ(state().phase, DJPhase::live);
    const auto mutes = ScriptedHost::messagesOf<VelvaneMessage::GuestMute>(sent);
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(mutes[0].record.guestID, guest);
    EXPECT_EQ(mutes[0].record.channel, 1);
    EXPECT_EQ(mutes[0].record.muted, 1);
    const auto resyncs = ScriptedHost::messagesOf<VelvaneMessage::GuestHardResync>(sent);
    // Three calls, two messages: the one made at 4 s was dropped rather than queued for later.
    ASSERT_EQ(resyncs.size(), 2u);
    EXPECT_EQ(resyncs[0].record.reason, 4);
    EXPECT_EQ(resyncs[0].record.channel, 1);
    // Both requests address everyone, yet each must carry a different id in its guest field.
    EXPECT_NE(resyncs[0].record.guestID, resyncs[1].record.guestID);
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::GuestKick>(sent).size(), 1u);
    // A kicked guest leaves the DJ's list without waiting for a new report from the host.
    EXPECT_TRUE(state().channelGuests.empty());
}

// Fault: the pause after a resync-everyone ran on the wall clock, so setting the date back
// held every later request off for as long, and setting it forward ended the pause at once.
// It runs on host time: a date change in the middle changes nothing.
class DJResyncPause : public DJStream, public ::testing::WithParamInterface<std::chrono::hours> {};

TEST_P(DJResyncPause, RefusedInsideTheTenSecondPauseAllowedAfterWhateverTheDate) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    // Takes what was collected while time passed, adds what still waits at the host and counts the
    // resyncs in both, so each count covers one phase of the test.
    const auto resyncsSent = [&](std::vector<Bytes> sent) {
        std::ranges::move(host.drain(), std::back_inserter(sent));
        return ScriptedHost::messagesOf<VelvaneMessage::GuestHardResync>(sent).size();
    };
    onMain([](DJEngine& e) { EXPECT_EQ(e.everyoneResyncPauseEndsNs(), std::nullopt); });

    // Read just before the request, so the end of the pause can be checked to the nanosecond.
    const auto first = loop.clock().nowNs();
    onMain([](DJEngine& e) { e.resyncEveryone(); });
    settle();
    EXPECT_EQ(resyncsSent({}), 1u);
    onMain([&](DJEngine& e) {
        EXPECT_EQ(e.everyoneResyncPauseEndsNs(), first + 10'000'000'000);
        EXPECT_TRUE(e.everyoneResyncPaused());
    });

    // Moves the date alone; the nanosecond clock that the pause is measured on keeps its value.
    loop.clock().setWall(loop.clock().now() + GetParam());
    auto sent = advanceAnswering(host, 4s);
    onMain([](DJEngine& e) {
        EXPECT_TRUE(e.everyoneResyncPaused());
        e.resyncEveryone();
    });
    EXPECT_EQ(resyncsSent(std::move(sent)), 0u);
    // A refused request must not extend the pause, or repeated presses would hold it off without
    // end.
    onMain([&](DJEngine& e) { EXPECT_EQ(e.everyoneResyncPauseEndsNs(), first + 10'000'000'000); });

    sent = advanceAnswering(host, 6s);  // 10 s of host time after the first request
    onMain([](DJEngine& e) {
        EXPECT_FALSE(e.everyoneResyncPaused());
        e.resyncEveryone();
    });
    EXPECT_EQ(resyncsSent(std::move(sent)), 1u);
    onMain([&](DJEngine& e) {
        // The second pause counts from the second request, not from the end of the first.
        EXPECT_EQ(e.everyoneResyncPauseEndsNs(), loop.clock().nowNs() + 10'000'000'000);
        // Leaving clears the pause, so a later seat does not inherit what is left of it.
        e.leave(false);
        EXPECT_EQ(e.everyoneResyncPauseEndsNs(), std::nullopt);
        EXPECT_FALSE(e.everyoneResyncPaused());
    });
}

INSTANTIATE_TEST_SUITE_P(DateChanges, DJResyncPause,
                         ::testing::Values(std::chrono::hours(0), std::chrono::hours(-1), std::chrono::hours(1)),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // count such as -1 has to be turned into a word.
                             const auto h = info.param.count();
                             return h == 0 ? std::string("Unchanged") : h < 0 ? std::string("SetBackAnHour")
                                                                              : std::string("SetForwardAnHour");
                         });

TEST_F(DJStream, BitrateOutsideOpusRangeIsClampedOrSentAsPcm) {
    ScriptedHost host;
    // A rate of 0 gives the encoder nothing to work with, so the frame goes out uncompressed
    // instead of being lost.
    joinApproved(host, VelvaneChannel::red, opusAt(0));
    capture->feed(constantFrame(100), loop.clock().nowNs());
    settle();
    auto packets = audioAt(host);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].codec, 0);  // no usable rate: PCM16
    bool logged = false;
    // The whole line is compared, so the log has to name both the host's value and what was used
    // in its place.
    for (const auto& line : dayLog) logged = logged || line == "dj host bitrate=0 used=pcm16";
    EXPECT_TRUE(logged);
    VelvaneMessage::StreamConfig config;
    // Fits an unsigned 32-bit field but is above the signed limit of 2147483647, so it would turn
    // negative if narrowed on the way to the encoder.
    config.config = opusAt(4'000'000'000u);
    host.reply(config);
    ASSERT_TRUE(pumpUntil([&] {
        bool is = false;
        // The engine reports the rate as the host gave it; the clamp applies to encoding alone.
        // The value is read on main and copied out for the wait.
        onMain([&](DJEngine& e) { is = e.bitrate() == 4'000'000'000LL; });
        return is;
    }));
    capture->feed(constantFrame(100), loop.clock().nowNs());
    settle();
    packets = audioAt(host);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].codec, 1);  // clamped to 512000 bit/s
}

// --- Capture outcomes ---

TEST_F(DJStream, ApprovalWithoutAccessStaysWaiting) {
    ScriptedHost host;
    // Set before the decision, because it is the approval that starts capture.
    capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "no server"};
    joinAndAck(host);
    decide(host, 1, 0, 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().permissionMissing; }));
    EXPECT_EQ(state().status, "Couldn’t capture system audio");
    // The host has said yes, but without sound there is nothing to send, so the phase does not go
    // live.
    EXPECT_EQ(state().phase, DJPhase::waiting);
}

// The banner's advice is the sound server's, in the host's words: a start refused for want of
// a server gives the start's detail, a check without an output device the access probe's
// advice; a capture that starts, or access granted, clears it.
TEST_F(DJStream, RecordingAdviceFollowsTheStartAndTheAccessCheck) {
    ScriptedHost host;
    const auto noServer = audio::soundServerUnreachableText("Connection refused");
    capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, noServer};
    joinAndAck(host);
    decide(host, 1, 0, 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().permissionMissing; }));
    EXPECT_EQ(state().recordingAdvice, noServer);

    capture->failWith.reset();
    // The approval is still held, so a start that now succeeds takes the DJ from waiting to live
    // without asking the host again.
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_FALSE(state().permissionMissing);
    EXPECT_EQ(state().recordingAdvice, "");

    // The access check the host makes, on a server without an output device.
    const auto noOutput = audio::probeScreenCaptureAccess(audio::SoundServerSnapshot{true, {}, std::nullopt});
    // Pins the advice to the probe's real output, so the text given to the fake below is one that
    // the probe does produce.
    ASSERT_EQ(noOutput.advice, audio::noOutputDeviceText());
    permission->advice = noOutput.advice;
    // The quick check reads this flag and the full probe reads the answer set further down; the
    // two are set separately to show which of them ran.
    permission->preflightPasses = false;
    onMain([](DJEngine& e) { e.recheckPermission(); });  // nothing blocked yet: the quick check
    settle();
    EXPECT_TRUE(state().permissionMissing);
    EXPECT_EQ(state().recordingAdvice, audio::noOutputDeviceText());

    permission->answer = audio::ScreenCaptureAccess::missing;
    permission->advice = noServer;
    onMain([](DJEngine& e) { e.recheckPermission(); });  // blocked: the probe
    settle();
    EXPECT_EQ(state().recordingAdvice, noServer);

    permission->answer = audio::ScreenCaptureAccess::granted;
    onMain([](DJEngine& e) { e.recheckPermission(); });
    settle();
    EXPECT_FALSE(state().permissionMissing);
    EXPECT_EQ(state().recordingAdvice, "");
}

// Fault: the permission probe cleared "capture running" without stopping capture.
TEST_F(DJStream, ProbeWithoutAccessStopsCapture) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.setDidSendUserToSettings(); });
    permission->answer = audio::ScreenCaptureAccess::missing;
    permission->preflightPasses = false;
    onMain([](DJEngine& e) { e.recheckPermission(); });  // no flag set: preflight only
    settle();
    EXPECT_TRUE(state().permissionMissing);
    // The quick check raises the banner but leaves capture alone; stopping is left to the full
    // probe.
    EXPECT_TRUE(capture->running);
    onMain([](DJEngine& e) { e.recheckPermission(); });  // flag set: the probe
    settle();
    EXPECT_TRUE(state().permissionMissing);
    EXPECT_TRUE(state().permissionNeedsRelaunch);
    EXPECT_FALSE(capture->running);
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    (void)host.drain();
    // The fake can still deliver a frame after the stop, and that late frame must not reach the
    // host.
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());
}

TEST_F(DJStream, ProbeWithoutAccessLeavesTheSafeSourceRunning) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    settle();
    EXPECT_EQ(state().status, "Safe source");
    EXPECT_TRUE(safe->running);
    permission->answer = audio::ScreenCaptureAccess::missing;
    permission->preflightPasses = false;
    // The first check fails and marks access as missing, which makes the second one run the full
    // probe.
    onMain([](DJEngine& e) { e.recheckPermission(); });
    settle();
    onMain([](DJEngine& e) { e.recheckPermission(); });
    settle();
    EXPECT_TRUE(state().permissionMissing);
    // The safe source plays a file and needs no access to system audio, so a failed probe must
    // leave it running even though the banner shows.
    EXPECT_TRUE(safe->running);
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
}

// Fault: a failed safe-source start was reported as success.
TEST_F(DJStream, FailedSafeSourceIsAFailure) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    safe->failWith = "the file holds no audio";
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    settle();
    EXPECT_EQ(state().status, "Couldn’t switch to a safe source");
    EXPECT_EQ(state().lastError, "the file holds no audio");
    EXPECT_TRUE(logHas("Safe source failed test-audio.mp3 error=the file holds no audio"));
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    (void)host.drain();
    // After the failed switch, neither source may send: a frame from system capture is dropped as
    // well.
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());
    // Without a configured file there is nothing to start, so the status is already set when the
    // call returns and no settling is needed.
    testAudio.reset();
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    EXPECT_EQ(state().status, "Set a test audio file in Settings first");
}

// Fault: "Restart audio" on the safe source said "Safe source restarted" when the file no
// longer started.
TEST_F(DJStream, RestartAudioOnTheSafeSourceReportsWhatTheStartDid) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    settle();
    ASSERT_EQ(state().status, "Safe source");
    EXPECT_EQ(safe->url, testAudio);

    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().status, "Safe source restarted");
    // One start from the switch and one from the restart: the restart acts on the source in use.
    EXPECT_EQ(safe->starts, 2);
    EXPECT_EQ(capture->starts, 1);  // system capture stays off
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });

    safe->failWith = "Invalid data found when processing input";
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().status, "Couldn’t switch to a safe source");
    EXPECT_EQ(state().lastError, "Invalid data found when processing input");
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    (void)host.drain();
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());

    // Once the file plays again, a restart brings the safe source back.
    safe->failWith.reset();
    // The engine still treats the safe source as the chosen one after its failed start, so the
    // same command retries the file rather than system capture.
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().status, "Safe source restarted");
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
}

TEST_F(DJStream, AStopWhileTheSafeSourceStartsLeavesNothingRunning) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    // Both calls run in one task on main, which fixes their order: the stop is issued while the
    // start is still queued.
    onMain([](DJEngine& e) {
        e.switchToSafeSource();
        e.stopCapture();  // before the capture queue has run the start
    });
    settle();
    // The start is not cancelled. It runs once, and the stop then ends it, so the late result must
    // not report the source as running.
    EXPECT_EQ(safe->starts, 1);
    EXPECT_FALSE(safe->running);
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    EXPECT_NE(state().status, "Safe source");
}

TEST_F(DJStream, RestartAudioLeavesCaptureRunningWithFreshSequence) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    // Uses up sequence 1 before the restart; without this frame, the check at the end could not
    // tell a fresh sequence from a continued one.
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
    // The restart begins the numbering again at 1; a continued stream would have sent 2.
    EXPECT_EQ(packets[0].sequence, 1u);
}

TEST_F(DJStream, DiagnosticsGoToTheClipboard) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::blue, pcm());
    onMain([](DJEngine& e) { e.copyDiagnostics(); });
    ASSERT_EQ(clipboard.size(), 1u);
    // A search limited to position 0 tests for a prefix. The loss figure and what follows it are
    // left open because they vary.
    EXPECT_EQ(clipboard[0].rfind("Velvane DJ\nparty Friday\nchannel BLUE\nstatus On BLUE\nloss ", 0), 0u);
}

}  // namespace
}  // namespace velvane::dj::test
