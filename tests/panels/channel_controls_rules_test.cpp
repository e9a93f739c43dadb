// The channel controls' rules without a toolkit: level bars, bubble frames, the skip badge,
// the source menu, the start chooser, the open panels' set-up, and the routines that carry
// out a pick against a recording host and scripted panels.
#include "panels/bubble_frame.h"
#include "panels/channel_badge_texts.h"
#include "panels/channel_controls.h"
#include "panels/level_bars_rules.h"
#include "panels/source_menu_rules.h"
#include "panels/start_chooser_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace velvane::panels {
namespace {

using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

// --- Level bars ---

TEST(LevelBars, ModesAndTicks) {
    // The inputs stand in the order spectrum, active, reduce motion, shown. Rows with three values
    // leave the last at its default, which has to mean shown, since some of them expect ticks.
    struct Case {
        LevelBarsInputs in;
        bool spectrum, wave, ticks;
    };
    // The spectrum is used when there is one and the channel is active. The wave stands in for a
    // missing spectrum, but not under reduce motion. Ticks need one of the two modes and a visible
    // view.
    const std::vector<Case> cases = {
        {{true, true, false}, true, false, true},
        {{true, true, true}, true, false, true},      // the spectrum moves under reduce motion too
        {{true, false, false}, false, false, false},  // inactive with a spectrum: still
        {{false, true, false}, false, true, true},
        {{false, true, true}, false, false, false},   // no spectrum, reduce motion: still
        {{false, false, false}, false, false, false},
        // Out of sight (a minimised window, a page not shown): nothing ticks, the mode stays.
        {{true, true, false, false}, true, false, false},
        {{false, true, false, false}, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.hasSpectrum << c.in.active << c.in.reduceMotion << c.in.shown);
        EXPECT_EQ(useSpectrum(c.in), c.spectrum);
        EXPECT_EQ(animateWave(c.in), c.wave);
        EXPECT_EQ(levelBarsTick(c.in), c.ticks);
    }
}

TEST(LevelBars, BarLevelEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One band for each case of the clamp: at the floor, ordinary, above 1, negative and not a
    // number.
    const std::vector<float> bands = {0.08f, 0.5f, 1.7f, -0.2f, nan};
    // The four states of a bar: following the bands, inactive, waving without a spectrum, and held
    // still by reduce motion.
    const LevelBarsInputs live{true, true, false};
    const LevelBarsInputs inactive{true, false, false};
    const LevelBarsInputs wave{false, true, false};
    const LevelBarsInputs still{false, true, true};
    struct Case {
        std::size_t i;
        LevelBarsInputs in;
        double s;
        double level;
    };
    // A live band is held between 0.08 and 1. The still pattern repeats 0.12, 0.16, 0.20 by bar
    // number, so bar 5 gets 0.20 and bar 6 gets 0.12, and it ignores the time: bar 2 is the same
    // at 9 seconds. The wave has no floor, so bar 0 at time 0 is flat at 0.0.
    const std::vector<Case> cases = {
        {0, live, 0, 0.08},  {1, live, 0, 0.5},     {2, live, 0, 1.0},  // above 1: full height
        {3, live, 0, 0.08},  {4, live, 0, 1.0},                         // not a number: 1
        {5, live, 0, 0.20},  {6, live, 0, 0.12},                        // past the bands: still pattern
        {0, inactive, 0, 0.12}, {1, inactive, 0, 0.16}, {2, inactive, 0, 0.20}, {3, inactive, 0, 0.12},
        {0, still, 0, 0.12}, {2, still, 9, 0.20},
        {0, wave, 0, 0.0},   {1, wave, 0, std::abs(std::sin(1.7) * std::cos(0.68))},
        {3, wave, 2.5, std::abs(std::sin(4.2 * 2.5 + 1.7 * 3) * std::cos(0.68 * 3 + 2.1 * 2.5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.i << " s " << c.s);
        // The tolerance is finer than float rounding here: 0.08f lies about 1.8e-9 below 0.08, so
        // bar 0 matches because its level is lifted to the floor as a double.
        EXPECT_NEAR(barLevel(c.i, bands, c.in, c.s), c.level, 1e-9);
    }
    // The same wave value as a plain number, to check the formula used in the rows: sin 1.7 is
    // about 0.992 and cos 0.68 about 0.778, which gives 0.77.
    EXPECT_NEAR(barLevel(1, bands, wave, 0), 0.77, 0.005);
    // A bar keeps 8 points even at level 0, and the level scales the rest: in a height of 48,
    // level 0.08 gives 8 + 0.08 × 40 = 11.2 and level 1 fills all 48.
    EXPECT_DOUBLE_EQ(barHeight(1.0, 48), 48);
    EXPECT_DOUBLE_EQ(barHeight(0.08, 48), 8 + 0.08 * 40);
    EXPECT_DOUBLE_EQ(barHeight(0.12, 48), 8 + 0.12 * 40);
    // The argument is whether the channel is active; an inactive one has its bars dimmed.
    EXPECT_DOUBLE_EQ(levelBarsOpacity(true), 1.0);
    EXPECT_DOUBLE_EQ(levelBarsOpacity(false), 0.35);
}

// Compares the heights last drawn with the next ones, so that a tick which changes nothing visible
// costs no redraw.
TEST(LevelBars, RedrawnOnlyWhenABarMoves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> drawn, next;
        bool moved;
    };
    // Each bar is judged alone: changes of 0.24 and 0.2 in one row do not add up to a move, while
    // 0.25 in a single bar does. A NaN has to count as moved, which a plain test for a difference
    // of at least 0.25 would miss, as it is false for NaN. Two empty lists are equal, so nothing
    // is drawn for them.
    const std::vector<Case> cases = {
        {"never drawn", {}, {11.2, 11.2}, true},
        {"the same heights", {11.2, 30, 48}, {11.2, 30, 48}, false},
        {"a bar moved less than a quarter point", {11.2, 30, 48}, {11.2, 30.24, 47.8}, false},
        {"a bar moved a quarter point", {11.2, 30, 48}, {11.2, 30.25, 48}, true},
        {"a bar fell", {11.2, 30, 48}, {11.2, 30, 20}, true},
        {"another number of bars", {11.2, 30}, {11.2, 30, 48}, true},
        {"not a number", {11.2, 30}, {11.2, nan}, true},
        {"no bars either way", {}, {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(barsMoved(c.drawn, c.next), c.moved) << c.what;
}

// --- Bubble frames ---

TEST(BubbleFrame, AgeSizeAndReduceMotion) {
    // Starts in the middle, drifts 0.16 of the width to the right and lives 2.5 seconds; most rows
    // share it.
    const BubbleMotion bubble{0.5, 0.16, 2.5};
    struct Case {
        BubbleMotion b;
        double age, w, h;
        bool reduce;
        double x, y, opacity;
    };
    // Progress is age over life, held between 0 and 1. At age 2.0 it is 0.8, so x is 600 × (0.5 +
    // 0.128) = 376.8 and y is 800 × (0.82 − 0.4) = 336. Under reduce motion the height stays put
    // while the sideways drift goes on. The edge limits run in a fixed order, left before right:
    // in a width of 30, the 20 from the left limit is then lowered to 10.
    const std::vector<Case> cases = {
        {bubble, 0, 600, 800, false, 300, 656, 0.9},
        {bubble, 1.25, 600, 800, false, 348, 456, 0.9},
        {bubble, 2.0, 600, 800, false, 376.8, 336, 0.9 * 0.2 / 0.35},
        {bubble, 2.5, 600, 800, false, 396, 256, 0},
        {bubble, 9, 600, 800, false, 396, 256, 0},         // past its life: held at the end, transparent
        {bubble, -3, 600, 800, false, 300, 656, 0.9},      // born in the future: new
        {bubble, 1.25, 600, 800, true, 348, 440, 0.45},    // reduce motion: 55 %, linear fade
        {bubble, 0, 600, 800, true, 300, 440, 0.9},
        {{0.12, -0.16, 2.5}, 2.5, 150, 100, false, 20, 32, 0},   // held at the left edge
        {{0.88, 0.16, 2.5}, 2.5, 300, 100, false, 280, 32, 0},   // 312 lowered to W − 20
        {{0.5, 0, 2.5}, 0, 30, 100, false, 10, 82, 0.9},         // narrower than 40: W − 20 last
        {{0.5, 0, 0}, 0, 600, 800, false, 300, 656, 0.9},        // no life: 0 / 0 counts as new
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << " w " << c.w << " reduce " << c.reduce);
        const auto frame = reactionBubbleFrame(c.b, c.age, c.w, c.h, c.reduce);
        EXPECT_NEAR(frame.x, c.x, 1e-9);
        EXPECT_NEAR(frame.y, c.y, 1e-9);
        EXPECT_NEAR(frame.opacity, c.opacity, 1e-9);
    }
    // The fade from the third row as a plain number: 0.9 × 0.2 / 0.35 is about 0.514.
    EXPECT_NEAR(reactionBubbleFrame(bubble, 2.0, 600, 800, false).opacity, 0.514, 0.0005);
}

// --- Skip badge ---

TEST(SkipBadge, TheWholeIsNeverSmallerThanThePart) {
    // The whole is the largest of the listeners, the skips and 1, so an empty channel reads "0 of
    // 1" and never "0 of 0".
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> cases = {
        {3, 0, "3 of 3 want a skip"},  // no skip listeners known: not "3 of 1"
        {3, 1, "3 of 3 want a skip"},
        {2, 5, "2 of 5 want a skip"},
        {1, 0, "1 of 1 want a skip"},
        {0, 0, "0 of 1 want a skip"},
        {4, 4, "4 of 4 want a skip"},
    };
    for (const auto& [skips, listeners, text] : cases) EXPECT_EQ(skipHelpText(skips, listeners), text);
}

// --- Source menu ---

protocol::Uuid uuid(char last) {
    // The fixed part has 35 characters and the argument completes the 36 of a UUID. It must be a
    // hex digit, or there would be no parsed value to dereference.
    return *protocol::Uuid::parse(std::string("00000000-0000-4000-8000-00000000000") + last);
}

// Turns a menu into one line of text per entry, marked by kind, so that a single comparison covers
// kind, title, action and order.
std::vector<std::string> lines(const std::vector<SourceMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        switch (item.kind) {
            case SourceMenuItem::Kind::heldBy: out.push_back("[" + item.title + "]"); break;
            case SourceMenuItem::Kind::divider: out.push_back("---"); break;
            case SourceMenuItem::Kind::section: out.push_back("# " + item.title); break;
            case SourceMenuItem::Kind::item: out.push_back(item.title + " = " + item.action); break;
        }
    }
    return out;
}

TEST(SourceMenu, ItemsBuiltFromTheHolderTracksAndDJs) {
    // The markup in the second title must come out unchanged: the rules hand on plain text and do
    // not interpret or escape it.
    const std::vector<SourceMenuChoice> tracks = {{uuid('1'), "Warm-up"}, {uuid('2'), "<b>Bass</b>"}};
    const std::vector<SourceMenuChoice> djs = {{uuid('a'), "Ana"}, {uuid('b'), "Bo \u00B7 Blue"}};
    struct Case {
        std::string name;
        std::optional<std::string> holder;
        std::vector<SourceMenuChoice> tracks, djs;
        std::vector<std::string> expected;
    };
    // This section and the queue and file part below appear in each expected menu; the cases add
    // to them what depends on the holder, the tracks and the DJs.
    const std::vector<std::string> computer = {"# This computer", "Off = off", "This computer's audio = system",
                                               "Sync Check = syncCheck"};
    // Strings the pieces together in order, so a case shows only its own lines.
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<std::string> queueAndFile = {"---", "Crowd Queue = crowdQueue", "Choose file\u2026 = chooseFile",
                                                   "---"};
    // Without tracks, their heading and the divider before it both go, leaving no two dividers in
    // a row. Without DJs, the section shrinks to a single item that opens the assign popover. A
    // holder adds a line and a divider at the very top.
    const std::vector<Case> cases = {
        {"nothing on disk, no DJ", std::nullopt, {}, {},
         join({computer, queueAndFile, {"Assign a DJ = showAssignDJ"}})},
        {"tracks and DJs", std::nullopt, tracks, djs,
         join({computer,
               {"---", "# Test tracks", "Warm-up = testTrack:" + uuid('1').upperText(),
                "<b>Bass</b> = testTrack:" + uuid('2').upperText()},
               queueAndFile,
               {"# Assign a DJ", "Ana = assignDJ:" + uuid('a').upperText(),
                "Bo \u00B7 Blue = assignDJ:" + uuid('b').upperText()}})},
        {"a DJ holds the channel", std::string("Cleo"), {}, {},
         join({{"[Cleo]", "---"}, computer, queueAndFile, {"Assign a DJ = showAssignDJ"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(sourceMenuItems(c.holder, c.tracks, c.djs)), c.expected);
    }
}

// The action string is all that a picked item carries, so reading it back must give exactly the
// source or DJ it stood for.
TEST(SourceMenu, ActionsParseBackToWhatTheyPick) {
    using Kind = SourceMenuAction::Kind;
    struct Case {
        std::string action;
        // Empty means that the action must be refused.
        std::optional<Kind> kind;
        VelvaneAudioSource source;
        protocol::Uuid dj;
    };
    // The menu writes ids in upper case, but lower case is read as well. A known prefix with a bad
    // or empty id is refused, not taken as a pick without a target, and so is a near miss such as
    // "chosenFile".
    const std::vector<Case> cases = {
        {"off", Kind::source, VelvaneAudioSource::off(), {}},
        {"system", Kind::source, VelvaneAudioSource::system(), {}},
        {"syncCheck", Kind::source, VelvaneAudioSource::syncCheck(), {}},
        {"testTrack:" + uuid('1').upperText(), Kind::source, VelvaneAudioSource::testTrack(uuid('1')), {}},
        {"crowdQueue", Kind::crowdQueue, {}, {}},
        {"chooseFile", Kind::chooseFile, {}, {}},
        {"assignDJ:" + uuid('a').lowerText(), Kind::assignDJ, {}, uuid('a')},
        {"showAssignDJ", Kind::showAssignDJ, {}, {}},
        {"testTrack:nope", std::nullopt, {}, {}},
        {"assignDJ:", std::nullopt, {}, {}},
        {"", std::nullopt, {}, {}},
        {"chosenFile", std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const auto parsed = parseSourceMenuAction(c.action);
        // Ends the test when one side has a value and the other has not; past this line an empty
        // result was expected, and there is nothing more to compare.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind);
        // For picks that are not a source, the source must stay at its default, and likewise the
        // DJ for picks that assign none.
        EXPECT_EQ(parsed->source, c.source);
        EXPECT_EQ(parsed->dj, c.dj);
    }
}

TEST(SourceMenu, LabelsAndInk) {
    // The compact style shows the source's title whether the channel is live or not, while the
    // pill shows only the state and drops the title.
    EXPECT_EQ(sourceMenuLabel(SourceMenuStyle::compact, true, "Queue"), "Queue");
    EXPECT_EQ(sourceMenuLabel(SourceMenuStyle::compact, false, "This computer"), "This computer");
    EXPECT_EQ(sourceMenuLabel(SourceMenuStyle::livePill, true, "Queue"), "\u25CF LIVE");
    EXPECT_EQ(sourceMenuLabel(SourceMenuStyle::livePill, false, "Queue"), "OFF");
    EXPECT_EQ(sourceMenuAccessibleName("Crowd Queue"), "Channel source, Crowd Queue");
    // An idle channel is muted. A live one gets white text on red and blue, but green has an ink
    // of its own.
    EXPECT_EQ(sourceMenuLabelInk(false, VelvaneChannel::green), LabelInk::muted);
    EXPECT_EQ(sourceMenuLabelInk(true, VelvaneChannel::green), LabelInk::greenInk);
    EXPECT_EQ(sourceMenuLabelInk(true, VelvaneChannel::red), LabelInk::white);
    EXPECT_EQ(sourceMenuLabelInk(true, VelvaneChannel::blue), LabelInk::white);
}

TEST(OpenPanels, TitlesKindsAndStartFolders) {
    // Two files in different folders, so the result tells which of them the panel started from.
    const std::filesystem::path chosen = "/music/set/one.mp3";
    const std::filesystem::path start = "/tracks/tone.wav";
    struct Case {
        std::string name;
        OpenPanelSpec spec;
        std::string title;
        bool folders, multiple, filtered;
        std::optional<std::filesystem::path> folder;
    };
    // A panel opens in the folder that holds the file: /music/set/one.mp3 leads to /music/set. For
    // a track the chosen file goes before the start file, and with neither the folder is left
    // unset. The folder panel has no name filters, since it picks no files.
    const std::vector<Case> cases = {
        {"track, chosen file", chooseTrackPanel(chosen, start), "Choose a track", false, false, true, "/music/set"},
        {"track, start file", chooseTrackPanel(std::nullopt, start), "Choose a track", false, false, true, "/tracks"},
        {"track, neither", chooseTrackPanel(std::nullopt, std::nullopt), "Choose a track", false, false, true,
         std::nullopt},
        {"folder", crowdQueueFolderPanel(), "Choose a music folder for Crowd Queue", true, false, false, std::nullopt},
        {"test tracks", addTestTracksPanel(start), "Add Test Track\u2026", false, true, true, "/tracks"},
        {"test tracks, none", addTestTracksPanel(std::nullopt), "Add Test Track\u2026", false, true, true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spec.title, c.title);
        EXPECT_EQ(c.spec.chooseFolders, c.folders);
        EXPECT_EQ(c.spec.multiple, c.multiple);
        EXPECT_EQ(!c.spec.nameFilters.empty(), c.filtered);
        EXPECT_EQ(c.spec.startFolder, c.folder);
    }
    // Looks for two patterns and not the whole text, so adding another format does not break the
    // test.
    EXPECT_NE(audioFileNameFilter().find("*.mp3"), std::string::npos);
    EXPECT_NE(audioFileNameFilter().find("*.wav"), std::string::npos);
}

// --- Start button and chooser ---

TEST(StartChooser, ButtonTextAndQuestion) {
    // The button puts the channel's name in capitals, the question writes it as a word with one
    // capital.
    EXPECT_EQ(startButtonText(true, VelvaneChannel::red), "STOP RED");
    EXPECT_EQ(startButtonText(false, VelvaneChannel::red), "START RED");
    EXPECT_EQ(startButtonText(false, VelvaneChannel::blue), "START BLUE");
    EXPECT_EQ(startChooserTitle(VelvaneChannel::red), "What do you want to play on Red?");
    EXPECT_EQ(startChooserTitle(VelvaneChannel::green), "What do you want to play on Green?");
}

// Sets the fields that the tests depend on and leaves the others at their defaults. The id is a
// single hex digit, as for uuid.
dj::RemoteDJInfo djNamed(const std::string& name, char id, std::optional<VelvaneChannel> channel,
                         dj::DJLinkStatus status) {
    dj::RemoteDJInfo info;
    info.id = uuid(id);
    info.name = name;
    info.channel = channel;
    info.status = status;
    return info;
}

// A host that records what it is asked, with the tracks, DJs and folder a test sets.
class RecordingHost final : public ChannelControlsHost {
public:
    // Choosing and setting a source are logged under different verbs: the source menu is expected
    // to choose, the start chooser to set and then start.
    void chooseSource(const VelvaneAudioSource& source, VelvaneChannel channel) override {
        calls.push_back("choose " + source.title() + " " + std::string(protocol::channelWord(channel)));
    }
    void setSource(const VelvaneAudioSource& source, VelvaneChannel channel) override {
        calls.push_back("set " + source.title() + " " + std::string(protocol::channelWord(channel)));
    }
    void startChannel(VelvaneChannel channel) override {
        calls.push_back("start " + std::string(protocol::channelWord(channel)));
    }
    void stopChannel(VelvaneChannel channel) override {
        calls.push_back("stop " + std::string(protocol::channelWord(channel)));
    }
    void assignDJ(const protocol::Uuid& dj, VelvaneChannel channel) override {
        // Position 35 is the last character of the id, so the DJ made with 'a' is logged as "A".
        calls.push_back("assign " + dj.upperText().substr(35) + " " + std::string(protocol::channelWord(channel)));
    }
    bool hasCrowdQueueFolder() const override { return folder; }
    // These answers are fixed and leave no trace in the log.
    bool chooseFile(const std::filesystem::path&, std::optional<VelvaneChannel>) override { return true; }
    bool setCrowdQueueFolder(const std::filesystem::path&) override { return true; }
    void addTestTracks(const std::vector<std::filesystem::path>&) override {}
    std::optional<std::filesystem::path> chosenFile() const override { return std::nullopt; }
    std::optional<std::filesystem::path> filePanelStartFile() const override { return std::nullopt; }
    std::vector<dj::TestTrackChoice> testTrackChoices() const override { return tracks; }
    // Applies the real rule to the test's roster, so who is offered and in which order is tested
    // along with the chooser.
    std::vector<dj::RemoteDJInfo> assignableDJs(VelvaneChannel channel) const override {
        return dj::assignableDJs(roster, channel);
    }
    bool listsTestTrack(const protocol::Uuid& track) const override {
        return std::find(listed.begin(), listed.end(), track) != listed.end();
    }

    // Compared as a whole, so an extra call or a changed order fails as well as a missing one.
    std::vector<std::string> calls;
    bool folder = false;
    std::vector<dj::TestTrackChoice> tracks;  // offered: their files are there
    std::vector<protocol::Uuid> listed;       // in the party's list, files or not
    std::vector<dj::RemoteDJInfo> roster;
};

// Panels that stay open until the test answers them: a file or folder that the host takes,
// one it refuses (unreadable: the host's error, nothing chosen), or a cancel.
class ScriptedPanels final : public FilePanels {
public:
    enum class Answer { take, refuse, cancel };
    void chooseTrackFile(std::optional<VelvaneChannel> channel, std::function<void(bool)> done) override {
        shown.push_back("track " + std::string(channel ? protocol::channelWord(*channel) : "none"));
        // The callback is kept and not run, so the routine under test returns while its panel is
        // still open and has to carry on from the callback later.
        pending.push_back(std::move(done));
    }
    void chooseCrowdQueueFolder(std::function<void(bool)> done) override {
        shown.push_back("folder");
        pending.push_back(std::move(done));
    }
    void answer(Answer answer) {
        // An answer without an open panel is a mistake in the test or a panel that was not shown.
        // The assertion leaves just this method, and the caller goes on.
        ASSERT_FALSE(pending.empty());
        // Taken out of the queue before it runs, so a callback that opens another panel adds to a
        // queue that no longer holds its own entry.
        auto done = std::move(pending.front());
        pending.pop_front();
        // A refused file and a cancel both reach the routine as false; it cannot tell them apart
        // and must do nothing in either case.
        done(answer == Answer::take);
    }
    std::vector<std::string> shown;
    // Answered oldest first.
    std::deque<std::function<void(bool)>> pending;
};

TEST(StartChooser, RequestsListTracksThenDJsInNameOrder) {
    RecordingHost host;
    // The tracks keep the host's order here, "Warm-up" before "Bass", and the markup in a title is
    // passed on as it is.
    host.tracks = {{uuid('1'), "Warm-up"}, {uuid('2'), "Bass <i>drop</i>"}};
    auto request = makeStartChannelRequest(host, VelvaneChannel::red, dj::StartChannelEntry::overview);
    std::vector<std::string> titles;
    for (const auto& row : startChooserRows(request)) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"This computer's audio", "Sync Check", "Warm-up", "Bass <i>drop</i>",
                                                "Crowd Queue", "Choose file\u2026"}));
    // With no DJ to assign, the request asks for the empty hint instead of rows.
    EXPECT_TRUE(request.showsAssignDJEmpty);

    // Without tracks the chooser has four fixed rows, which puts the first DJ at index 4.
    host.tracks.clear();
    // One DJ for each case when asking for green: Bo plays on another channel and is still
    // offered, Cy is on green already, Dee has dropped out, and Ana is waiting without a channel.
    // Ana and Bo remain, sorted by name although Bo was added first.
    host.roster = {djNamed("Bo", 'b', VelvaneChannel::blue, dj::DJLinkStatus::live),
                   djNamed("Cy", 'c', VelvaneChannel::green, dj::DJLinkStatus::live),
                   djNamed("Dee", 'd', std::nullopt, dj::DJLinkStatus::dropped),
                   djNamed("Ana", 'a', std::nullopt, dj::DJLinkStatus::pending)};
    request = makeStartChannelRequest(host, VelvaneChannel::green, dj::StartChannelEntry::detail);
    const auto rows = startChooserRows(request);
    // Must hold before the rows are read by index.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4], (StartChooserRow{"assignDJ-" + uuid('a').upperText(), "Assign a DJ \u00B7 Ana"}));
    // A DJ who already has a channel is shown with it, so the user sees where they would be taken
    // from.
    EXPECT_EQ(rows[5], (StartChooserRow{"assignDJ-" + uuid('b').upperText(), "Assign a DJ \u00B7 Bo \u00B7 Blue"}));
    EXPECT_FALSE(request.showsAssignDJEmpty);
}

TEST(StartChooser, PerformingAPick) {
    using Answer = ScriptedPanels::Answer;
    struct Case {
        std::string name;
        // The chooser's ids join kind and UUID with a dash, where the source menu's actions use a
        // colon.
        std::string option;
        bool folder;
        std::vector<Answer> answers;  // to the panels, in order
        std::vector<std::string> shown;
        std::vector<std::string> calls;
    };
    // A source is set before the channel starts. A chosen file shows up as a start alone, since
    // the panel has already handed it over, and assigning a DJ starts nothing. A cancelled or
    // refused panel, or a track or DJ no longer known, leaves the log empty.
    const std::vector<Case> cases = {
        {"this computer", "thisMacAudio", false, {}, {}, {"set This computer's audio RED", "start RED"}},
        {"test track", "testTrack-" + uuid('1').upperText(), false, {}, {}, {"set Warm-up RED", "start RED"}},
        // Its file went after the chooser was drawn: started as picked, for the engine to say why.
        {"test track whose file went", "testTrack-" + uuid('2').upperText(), false, {}, {},
         {"set Gone RED", "start RED"}},
        {"test track no longer listed", "testTrack-" + uuid('3').upperText(), false, {}, {}, {}},
        {"queue with a folder", "crowdQueue", true, {}, {}, {"set Crowd Queue RED", "start RED"}},
        {"queue, folder chosen", "crowdQueue", false, {Answer::take}, {"folder"},
         {"set Crowd Queue RED", "start RED"}},
        {"queue, folder cancelled", "crowdQueue", false, {Answer::cancel}, {"folder"}, {}},
        {"queue, folder unreadable", "crowdQueue", false, {Answer::refuse}, {"folder"}, {}},
        {"file chosen", "chooseFile", false, {Answer::take}, {"track RED"}, {"start RED"}},
        {"file cancelled", "chooseFile", false, {Answer::cancel}, {"track RED"}, {}},
        {"file unreadable", "chooseFile", false, {Answer::refuse}, {"track RED"}, {}},
        {"DJ", "assignDJ-" + uuid('a').upperText(), false, {}, {}, {"assign A RED"}},
        {"a DJ who left", "assignDJ-" + uuid('e').upperText(), false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.folder = c.folder;
        // Offers track 1 only, while the list below also holds track 2. That gap is what the row
        // for a track whose file went relies on, and track 3 is in neither.
        host.tracks = {{uuid('1'), "Warm-up"}};
        host.listed = {uuid('1'), uuid('2')};
        host.roster = {djNamed("Ana", 'a', std::nullopt, dj::DJLinkStatus::pending)};
        // The log writes each source by its title, so both titles have to be known before the pick
        // is made.
        protocol::setTestTrackTitle(uuid('1'), "Warm-up");
        protocol::setTestTrackTitle(uuid('2'), "Gone");
        ScriptedPanels panels;
        int dismissed = 0;
        chooseStartOption(c.option, VelvaneChannel::red, dj::StartChannelEntry::overview, host, panels,
                          [&] { ++dismissed; });
        // Each answer runs the waiting callback, which may finish the pick and close the chooser.
        for (auto answer : c.answers) {
            EXPECT_EQ(dismissed, 0) << "the chooser stays open while a panel runs";
            panels.answer(answer);
        }
        // No panel may be left open beyond those the row answers.
        EXPECT_TRUE(panels.pending.empty());
        // Exactly once on each path, also after a cancel or an option that matches nothing, so the
        // chooser neither stays open nor closes twice.
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(panels.shown, c.shown);
        EXPECT_EQ(host.calls, c.calls);
    }
}

// The same panels as for the start chooser, but a pick here only chooses the source: no row
// expects a start.
TEST(SourceMenu, PickingAnItem) {
    using Answer = ScriptedPanels::Answer;
    struct Case {
        std::string name;
        std::string action;
        bool folder;
        std::vector<Answer> answers;
        std::vector<std::string> shown;
        std::vector<std::string> calls;
        // How often the routine asked for the assign popover; the host hears nothing of that
        // request.
        int popovers;
    };
    // A chosen file is passed on as a source with the title "Choose file…", where the start
    // chooser logs no source for it. An unknown action opens nothing and calls nothing.
    const std::vector<Case> cases = {
        {"off", "off", false, {}, {}, {"choose Off BLUE"}, 0},
        {"sync", "syncCheck", false, {}, {}, {"choose Sync Check BLUE"}, 0},
        {"queue with a folder", "crowdQueue", true, {}, {}, {"choose Crowd Queue BLUE"}, 0},
        {"queue, folder chosen", "crowdQueue", false, {Answer::take}, {"folder"}, {"choose Crowd Queue BLUE"}, 0},
        {"queue, folder cancelled", "crowdQueue", false, {Answer::cancel}, {"folder"}, {}, 0},
        {"queue, folder unreadable", "crowdQueue", false, {Answer::refuse}, {"folder"}, {}, 0},
        {"file chosen", "chooseFile", false, {Answer::take}, {"track BLUE"}, {"choose Choose file\u2026 BLUE"}, 0},
        {"file cancelled", "chooseFile", false, {Answer::cancel}, {"track BLUE"}, {}, 0},
        {"DJ", "assignDJ:" + uuid('a').upperText(), false, {}, {}, {"assign A BLUE"}, 0},
        {"popover", "showAssignDJ", false, {}, {}, {}, 1},
        {"unknown", "bogus", false, {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Its roster stays empty, yet the DJ row expects the assignment: the menu hands the id to
        // the host without looking the DJ up, unlike the start chooser.
        RecordingHost host;
        host.folder = c.folder;
        ScriptedPanels panels;
        int popovers = 0;
        chooseSourceMenuItem(c.action, VelvaneChannel::blue, host, panels, [&] { ++popovers; });
        // Rows without answers skip this, and their pick must be complete when the call above
        // returns.
        for (auto answer : c.answers) panels.answer(answer);
        EXPECT_EQ(panels.shown, c.shown);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(popovers, c.popovers);
    }
}

}  // namespace
}  // namespace velvane::panels
