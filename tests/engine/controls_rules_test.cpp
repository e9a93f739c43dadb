// The rules behind click mode, stream settings, the monitor controls and the sync tools, as
// tables: the local click schedule, the clamps, the sync-check beat grid, mute and solo, the
// sync tools' targets, the tools model and the listener-delay line, the diagnostics report.
#include "engine/audio_snapshot.h"
#include "engine/control_rules.h"
#include "engine/diagnostics_report.h"
#include "engine/network_wiring.h"
#include "engine/sync_tools_model.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace velvane::engine {
namespace {

using protocol::VelvaneAudioSource;
using C = VelvaneChannel;

// Each beat is moved earlier by the output latency and kept only if the result lies more than 2 ms
// after now. The edge is strict: now + 12,000,000 minus 10,000,000 of latency is exactly 2 ms
// ahead and drops out, one nanosecond more stays in.
TEST(ClickSchedule, BeatsTwoMillisecondsAheadOrLessAreSkippedAndEveryFourthIsAccented) {
    const platform::HostNanos now = 10'000'000'000;
    const std::uint64_t latency = 10'000'000;
    // Beat 0 lies 2 s ahead: minus 10 ms of latency it is still 1.99 s ahead.
    const std::vector<platform::HostNanos> beats{now + 2'000'000'000, now + 3'000'000'000, now + 12'000'000,
                                                 now + 12'000'001, now + 5'000'000, now + 6'000'000'000};
    const auto scheduled = clickSchedule(beats, latency, now);
    // The first field is the beat's index in the input, not its place in the result, so skipped
    // beats leave gaps: 0, 1, 3, 5. The accent follows that index, and so a late start does not
    // shift the bar. Beat 4 would have been accented, but it is skipped and no other beat takes
    // over its accent.
    const std::vector<ScheduledClick> expected{
        {0, now + 1'990'000'000, true},
        {1, now + 2'990'000'000, false},
        // beat 2 renders exactly 2 ms ahead: skipped; beat 3 just over 2 ms: kept.
        {3, now + 2'000'001, false},
        // beat 4 lies before its latency, in the past: skipped.
        {5, now + 5'990'000'000, false},
    };
    EXPECT_EQ(scheduled, expected);

    // A latency longer than the time to the beat never wraps around into the future.
    EXPECT_TRUE(clickSchedule({5'000'000}, 10'000'000, 0).empty());
}

// Out-of-range input is pulled to the nearest limit, 300 to 1500 ms and 128000 to 160000, and the
// limits themselves pass unchanged. NaN needs its own rows because every ordered comparison with
// it is false; it must come out as the lower limit, not as NaN.
TEST(StreamSettings, ClampsTheBufferDelayAndTheBitRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> delays[] = {{100, 300},   {2000, 1500}, {900.5, 900.5}, {300, 300},
                                                {1500, 1500}, {nan, 300},   {inf, 1500},    {-inf, 300}};
    for (const auto& [in, out] : delays) EXPECT_EQ(clampedBufferDelayMs(in), out) << in;
    const std::pair<double, double> rates[] = {{96000, 128000},  {192000, 160000}, {144000, 144000},
                                               {128000, 128000}, {nan, 128000},    {inf, 160000}};
    for (const auto& [in, out] : rates) EXPECT_EQ(clampedOpusBitrate(in), out) << in;
    // The conversion to nanoseconds clamps first, then rounds to the nearest: 299.9 becomes
    // 300,000,000, and 900.0000005 ms is 900,000,000.5 ns, which goes up to 900,000,001, while
    // 900.0000004 ms goes down. NaN is caught by the clamp, before the conversion to an integer,
    // which would be undefined for it.
    const std::pair<double, std::uint64_t> ns[] = {{750, 750'000'000},         {299.9, 300'000'000},
                                                   {nan, 300'000'000},         {2000, 1'500'000'000},
                                                   {900.0000005, 900'000'001}, {900.0000004, 900'000'000}};
    for (const auto& [in, out] : ns) EXPECT_EQ(bufferDelayNs(in), out) << in;
}

// Builds the initial channels with the Sync Check on at most one of them. With no channel given,
// the streaming flag has no effect.
std::array<ChannelState, 3> channelsWith(std::optional<C> syncOn, bool streaming) {
    auto channels = initialChannels();
    if (syncOn) {
        // The channel's raw value is also its array index: red 0, green 1, blue 2. The tests below
        // rely on this when they index the array directly.
        auto& c = channels[protocol::rawValue(*syncOn)];
        c.source = VelvaneAudioSource::syncCheck();
        c.isStreaming = streaming;
    }
    return channels;
}

TEST(SyncCheckGrid, TheFourRows) {
    using W = protocol::SyncCheckStateWire;
    const std::uint64_t t = 5'000'000'000;
    struct Case {
        std::optional<C> channel;
        bool streaming;
        std::uint64_t start;
        W expected;
    };
    // With no Sync Check anywhere the channel is 255 and the last field is 0 instead of 240. A
    // stopped one still names its channel but carries start 0, even though a start time was passed
    // in. A streaming one whose start is still 0 keeps 0: the delay is added only to a real start,
    // otherwise guests would get 750,000,000 as if it were a time.
    const Case cases[] = {
        {std::nullopt, false, t, W{255, 0, 0, 60, 0}},
        {C::blue, false, t, W{2, 0, 0, 60, 240}},
        {C::green, true, 0, W{1, 1, 0, 60, 240}},
        {C::green, true, t, W{1, 1, t + 750'000'000, 60, 240}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncCheckGrid(channelsWith(c.channel, c.streaming), 750, c.start), c.expected)
            << protocol::channelByte(c.channel) << " " << c.streaming;
    }
    // The delay is the send path's: clamped, in ns.
    EXPECT_EQ(syncCheckGrid(channelsWith(C::red, true), 2000, t).startHostNs, t + 1'500'000'000);
    // A streaming channel with the Sync Check wins over an earlier stopped one.
    auto both = channelsWith(C::red, false);
    // Red, at index 0, holds a stopped Sync Check, so a search that took the first match would
    // answer 0. The answer has to be 2, the streaming one.
    both[2].source = VelvaneAudioSource::syncCheck();
    both[2].isStreaming = true;
    EXPECT_EQ(syncCheckGrid(both, 750, t).channel, 2);
}

// A DJ's channel plays the DJ: its guests are not told of a click they cannot hear, streaming
// or not. A DJ on another channel changes nothing.
TEST(SyncCheckGrid, AChannelADJHoldsCountsAsNoSyncCheck) {
    using W = protocol::SyncCheckStateWire;
    const std::uint64_t t = 5'000'000'000;
    const protocol::ChannelMask green = protocol::channelBit(C::green);
    // The mask overrides the channel state completely: the result equals the row with no Sync
    // Check, including the 0 in the last field, although green still has the source set.
    EXPECT_EQ(syncCheckGrid(channelsWith(C::green, true), 750, t, green), (W{255, 0, 0, 60, 0}));
    EXPECT_EQ(syncCheckGrid(channelsWith(C::green, false), 750, t, green), (W{255, 0, 0, 60, 0}));
    EXPECT_EQ(syncCheckGrid(channelsWith(C::green, true), 750, t, protocol::channelBit(C::red)),
              (W{1, 1, t + 750'000'000, 60, 240}));

    // The same rule has to hold through both callers of the grid, the current state and the
    // welcome, or a guest who joins would be told something else than those already there. The
    // buffer delay stays at its default because a grid for channel 255 carries no start.
    SharedPartyValues values;
    values.live = true;
    values.channels = channelsWith(C::green, true);
    EXPECT_EQ(currentSyncCheckState(values, t, green), (W{255, 0, 0, 60, 0}));
    // The welcome does not leave the grid out when there is none to play; it still comes first,
    // with channel 255.
    EXPECT_EQ(welcomeMessages(values, 2, t, green)[0],
              protocol::VelvaneMessage(protocol::VelvaneMessage::SyncCheckState{W{255, 0, 0, 60, 0}}));
}

TEST(SyncCheckGrid, TheWelcomeCarriesTheStartedGridInItsPlace) {
    SharedPartyValues values;
    values.live = true;
    values.channels = channelsWith(C::green, true);
    values.bufferDelayMs = 750;
    // Only red has a caption, so the welcome holds one caption message and three messages in all:
    // grid, caption, live channels.
    values.channelCaptions[C::red] = "Warm up";
    const auto welcome = welcomeMessages(values, 2, 5'000'000'000);
    // An assertion that ends the test, since the lines below index up to 2 and would read past the
    // end of a shorter welcome.
    ASSERT_EQ(welcome.size(), 3u);
    EXPECT_EQ(welcome[0], protocol::VelvaneMessage(protocol::VelvaneMessage::SyncCheckState{
                              protocol::SyncCheckStateWire{1, 1, 5'750'000'000, 60, 240}}));
    EXPECT_EQ(welcome[1].messageType(), protocol::VelvaneMessageType::channelCaption);
    EXPECT_EQ(welcome[2].messageType(), protocol::VelvaneMessageType::hostChannelsLive);
}

// Masks hold one bit per channel: red 1, green 2, blue 4. The checks go in order: monitor off,
// muted, then the solo mask if it is not zero, and only then the monitored channel.
TEST(MonitorRules, AMuteBitWinsOverEverythingAndASoloBitOverTheMonitoredChannel) {
    struct Case {
        bool hear;
        C monitor;
        std::uint8_t mute, solo;
        bool red, green, blue;
    };
    // Solo 5 is 1 + 4, so red and blue are heard together and green is not. Solo 8 matches no
    // channel, but being non-zero it still displaces the monitored channel, and red falls silent.
    const Case cases[] = {
        {false, C::red, 0, 0, false, false, false},  // monitor off
        {true, C::red, 0, 0, true, false, false},    // the monitored channel
        {true, C::red, 1, 0, false, false, false},   // muted
        {true, C::red, 0, 2, false, true, false},    // solo green wins over red
        {true, C::red, 2, 2, false, false, false},   // muted and soloed: mute wins
        {true, C::blue, 0, 5, true, false, true},    // two solo bits
        {true, C::red, 0, 8, false, false, false},   // a solo bit of no channel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorHearsChannel({c.hear, c.monitor, c.mute, c.solo}, C::red), c.red);
        EXPECT_EQ(monitorHearsChannel({c.hear, c.monitor, c.mute, c.solo}, C::green), c.green);
        EXPECT_EQ(monitorHearsChannel({c.hear, c.monitor, c.mute, c.solo}, C::blue), c.blue);
    }
}

TEST(MonitorRules, MonitoredChannelBlockedReasonAndUse) {
    ChannelsState s;
    // A fresh state has a monitorChannel value too, but it counts only while hearWhatCrowdHears is
    // set.
    EXPECT_EQ(monitoredChannel(s), std::nullopt);
    EXPECT_FALSE(monitorInUse(s));
    s.monitorMuteMask = 4;  // a mute bit alone
    EXPECT_TRUE(monitorInUse(s));
    EXPECT_TRUE(isMonitorMuted(s, C::blue));
    // Mute and solo are separate masks: the mute bit just set for blue must not show up as a solo.
    for (auto c : protocol::kAllChannels) EXPECT_FALSE(isMonitorSoloed(s, c));
    s.hearWhatCrowdHears = true;
    s.monitorChannel = C::blue;
    EXPECT_EQ(monitoredChannel(s), C::blue);
    // 6 is 2 + 4, green and blue. Green wins although monitorChannel is blue.
    s.monitorSoloMask = 6;
    EXPECT_EQ(monitoredChannel(s), C::green);  // the lowest soloed
    // 16 is the bit of no channel. The result is empty; it does not fall back to monitorChannel,
    // which matches how monitorHearsChannel treats such a mask.
    s.monitorSoloMask = 16;
    EXPECT_EQ(monitoredChannel(s), std::nullopt);

    // The guard text, for this computer's audio whether it streams or not.
    s.channels[1].source = VelvaneAudioSource::system();
    EXPECT_EQ(monitorBlockedReason(s, C::green),
              "This computer\u2019s audio is already in your speakers \u2014 monitor off so it isn\u2019t captured back.");
    EXPECT_EQ(monitorBlockedReason(s, C::red), std::nullopt);
}

TEST(MonitorRules, TheListenerDelayIsMeasuredFirstAndAgainOnlyWhenTheLatencyMoved) {
    const auto at = platform::WallTime{std::chrono::seconds{1'800'000'000}};
    EXPECT_TRUE(listenerDelayNeedsMeasuring(std::nullopt, 25.0, 0.025));
    EXPECT_FALSE(listenerDelayNeedsMeasuring(at, 25.0, 0.025));
    EXPECT_FALSE(listenerDelayNeedsMeasuring(at, 25.0, 0.02504));
    EXPECT_TRUE(listenerDelayNeedsMeasuring(at, 25.0, 0.02506));
    EXPECT_TRUE(listenerDelayNeedsMeasuring(at, 25.0, 0.02494));
}

TEST(SyncToolsTargets, ResyncEveryoneAndTheSafeSourceGoToTheRightChannels) {
    // The first channel present wins, in argument order; the last argument is not optional, so
    // there is always a target.
    EXPECT_EQ(resyncEveryoneTarget(C::blue, C::green, C::red), C::blue);
    EXPECT_EQ(resyncEveryoneTarget(std::nullopt, C::green, C::red), C::green);
    EXPECT_EQ(resyncEveryoneTarget(std::nullopt, std::nullopt, C::red), C::red);

    ChannelsState s;
    s.monitorChannel = C::green;
    // With nothing streaming the monitored channel is the fallback, so the list is not empty.
    EXPECT_EQ(safeSourceTargets(s, std::nullopt), std::vector<C>{C::green});  // nothing streams
    s.channels[0].source = VelvaneAudioSource::system();
    s.channels[0].isStreaming = true;
    s.channels[1].isStreaming = true;  // streaming "off" does not count
    s.channels[2].source = VelvaneAudioSource::syncCheck();
    s.channels[2].isStreaming = true;
    // Green is both the monitored channel and flagged as streaming, but its source is off. Since
    // red and blue really stream, the fallback does not apply and green stays out.
    EXPECT_EQ(safeSourceTargets(s, std::nullopt), (std::vector<C>{C::red, C::blue}));
    EXPECT_EQ(safeSourceTargets(s, C::blue), std::vector<C>{C::blue});  // the open channel page only
    EXPECT_EQ(channelWords({C::red, C::blue}), "RED,BLUE");
}

TEST(SyncToolsModel, ActionsRolesSectionsAndConfirmations) {
    // Every action must survive the trip to its raw text and back. The lookup is exact: the next
    // line differs from a valid name only in its capital letter and finds nothing.
    for (auto action : allSyncToolsActions) EXPECT_EQ(syncToolsActionFromRaw(rawValue(action)), action);
    EXPECT_EQ(syncToolsActionFromRaw("ResyncMyself"), std::nullopt);
    EXPECT_EQ(syncToolsActionFromRaw("reboot"), std::nullopt);
    EXPECT_EQ(title(SyncToolsAction::resyncMyself), "Resync myself as listener");
    std::vector<SyncToolsAction> immediate;
    // Collects in the order of allSyncToolsActions, so the expected list below depends on that
    // order as well as on which actions skip the confirmation.
    for (auto action : allSyncToolsActions) {
        if (!needsConfirmation(action)) immediate.push_back(action);
    }
    EXPECT_EQ(immediate, (std::vector{SyncToolsAction::recalculateDelay, SyncToolsAction::copyDiagnostics}));

    using A = SyncToolsAction;
    const std::vector<SyncToolsSection> host{{"This computer", {A::resyncMyself, A::recalculateDelay}},
                                             {"Party", {A::reconnect, A::restartAudio, A::resyncEveryone,
                                                        A::switchToSafeSource}},
                                             {"Diagnostics", {A::copyDiagnostics}}};
    EXPECT_EQ(sections(SyncToolsRole::host), host);
    // A DJ gets no section for this computer and no resyncEveryone, which acts on the whole party;
    // the remaining actions keep the host's order.
    const std::vector<SyncToolsSection> dj{{"Party", {A::reconnect, A::restartAudio, A::switchToSafeSource}},
                                           {"Diagnostics", {A::copyDiagnostics}}};
    EXPECT_EQ(sections(SyncToolsRole::dj), dj);
}

TEST(ListenerDelayText, DelayRouteAndWhenMeasured) {
    // A fixed formatter keeps the expected texts independent of the machine's time zone and
    // locale.
    const ShortTimeFormatter at2105 = [](platform::WallTime) { return std::string("21:05"); };
    const auto when = platform::WallTime{std::chrono::seconds{1'800'000'000}};
    struct Case {
        double delay;
        std::string route;
        std::optional<platform::WallTime> at;
        std::string expected;
    };
    // The route is trimmed at both ends only, so the double space inside "Studio  Phones"
    // survives. A route that is empty or all whitespace becomes "Output". Delays are rounded to
    // one decimal: 23.46 gives 23.5 and 1500.04 gives 1500.0.
    const Case cases[] = {
        {0, "Default output", std::nullopt, "0.0 ms \u00B7 Default output \u00B7 Not measured yet"},
        {23.46, "  Studio  Phones\n", when, "23.5 ms \u00B7 Studio  Phones \u00B7 measured 21:05"},
        {8, "", when, "8.0 ms \u00B7 Output \u00B7 measured 21:05"},
        {12.34, " \n\t", std::nullopt, "12.3 ms \u00B7 Output \u00B7 Not measured yet"},
        {1500.04, "Phones", when, "1500.0 ms \u00B7 Phones \u00B7 measured 21:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(listenerDelayText(c.delay, c.route, c.at, at2105), c.expected);

    // A locale with a decimal comma changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because the next setlocale call may overwrite the text the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // setlocale returns null and changes nothing when the locale is not installed; the check is
    // then skipped. When it succeeds the change affects the whole process, so the saved locale is
    // put back before anything else runs.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(fixedOneDecimal(1500.04), "1500.0");
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
    // The process's short time is a time of day with digits, no date.
    const auto shown = systemShortTime(when);
    EXPECT_FALSE(shown.empty());
    // The exact text depends on the machine's locale and time zone, so only its length is bounded.
    EXPECT_LE(shown.size(), 16u);
}

TEST(Guests, OutdatedGuestsAreThoseBelowProtocolTwo) {
    auto guests = [](std::vector<std::uint16_t> versions) {
        std::vector<GuestInfo> out;
        for (auto v : versions) {
            GuestInfo guest;
            guest.protocolVersion = v;
            out.push_back(guest);
        }
        return out;
    };
    // No guests means none outdated. Versions above 2 are fine, and a single guest below 2 is
    // enough, wherever it stands in the list.
    EXPECT_FALSE(hasOutdatedGuests(guests({})));
    EXPECT_FALSE(hasOutdatedGuests(guests({2, 3})));
    EXPECT_TRUE(hasOutdatedGuests(guests({2, 1})));
    EXPECT_TRUE(hasOutdatedGuests(guests({0})));
}

TEST(DiagnosticsReport, SevenPartsTheChannelsAndWhatTheirPhonesMissed) {
    auto channels = initialChannels();
    channels[0].source = VelvaneAudioSource::system();
    channels[0].isStreaming = true;
    channels[2].source = VelvaneAudioSource::syncCheck();
    // The asterisk marks a channel that streams. Blue has a source but is stopped, so it is named
    // without one.
    EXPECT_EQ(diagnosticsChannels(channels), "RED=This computer's audio*, GREEN=Off, BLUE=Sync Check");

    // The channels are left at their defaults here, which is why the report below shows all three
    // as Off despite the list built above.
    DiagnosticsParts parts;
    parts.partyLog = "Velvane party log\n";
    // The delay arrives as finished text and is only given its label by the report.
    parts.listenerDelay = "0.0 ms";
    // These three arrays are indexed by channel, red first, and the report turns them round: one
    // group per channel with its skipped, reanchors and dropped counts. The counters after them
    // belong to no channel and follow the semicolon.
    parts.send.skippedFrames = {24, 0, 34};
    parts.send.reanchors = {2, 0, 3};
    parts.send.droppedFrames = {0, 1, 0};
    parts.send.sendErrors = 7;
    parts.send.queueDropped = 1;
    parts.send.unreachableReports = 12;
    parts.send.guestsSkipped = 2;
    parts.sync = GuestSyncQuality::poor;
    parts.drifting = 2;
    parts.connectionLog = "No connection events yet.";
    // The party log brings its own newline and the report adds two more, hence three in a row
    // before the listener delay. The other parts are separated by one newline, and the connection
    // log ends the text without a newline of its own.
    EXPECT_EQ(diagnosticsReport(parts), "Velvane party log\n\n\nlistener delay 0.0 ms\nchannels RED=Off, GREEN=Off, "
                                        "BLUE=Off\nsend RED skipped=24 reanchors=2 dropped=0, GREEN skipped=0 "
                                        "reanchors=0 dropped=1, BLUE skipped=34 reanchors=3 dropped=0; refused=7 "
                                        "jobs_dropped=1 unreachable=12 paused_guests=2\nsync poor drifting=2\nNo "
                                        "connection events yet.");
}

}  // namespace
}  // namespace velvane::engine
