/*
 * Pins down how window frames are written, read, flipped, clamped and placed, and how a plan for
 * the main window follows from its layout. Plain tables cover the frame helpers. The sizer tests
 * share a fixture that stands in for the window and its settings: apply() asks for a plan, then
 * writes the plan's texts and frame back, so the next apply() starts from that result. Sizer
 * frames have y up, so a window's top edge is y plus height; side windows use top-left
 * coordinates.
 */
#include "app/shell/window_sizer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velvane::app {
namespace {

TEST(FrameText, WritesAndReadsTheStoredForm) {
    EXPECT_EQ(frameText({0, 0, 1280, 800}), "{{0, 0}, {1280, 800}}");
    EXPECT_EQ(frameText({-12.5, 40, 720.25, 848}), "{{-12.5, 40}, {720.25, 848}}");
    struct Case {
        const char* text;
        FrameRect rect;
    };
    // The reader needs exactly four finite numbers, but not the braces or commas. Three or five
    // numbers, a trailing x, nan, or 1e999, which overflows a double, give the zero rectangle
    // instead of a partly filled one.
    const Case cases[] = {
        {"{{0, 0}, {1280, 800}}", {0, 0, 1280, 800}},
        {"{{-12.5, 40}, {720.25, 848}}", {-12.5, 40, 720.25, 848}},
        {"{{1,2},{3,4}}", {1, 2, 3, 4}},
        {"1 2 3 4", {1, 2, 3, 4}},
        {"", {}},
        {"window", {}},
        {"{{0, 0}, {1280}}", {}},
        {"{{0, 0}, {1280, 800, 5}}", {}},
        {"{{0, 0}, {1280, 800x}}", {}},
        {"{{nan, 0}, {1280, 800}}", {}},
        {"{{0, 0}, {1e999, 800}}", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(frameFromText(c.text), c.rect) << c.text;
}

TEST(FrameText, ReadableFrames) {
    // Where frameFromText falls back to a zero rectangle, readableFrame returns nullopt, also for
    // a frame that parses but is too small.
    EXPECT_EQ(readableFrame(std::nullopt), std::nullopt);
    EXPECT_EQ(readableFrame(std::string()), std::nullopt);
    EXPECT_EQ(readableFrame("arbitrary text"), std::nullopt);
    EXPECT_EQ(readableFrame("{{10, 10}, {150, 900}}"), std::nullopt);  // 150 wide
    EXPECT_EQ(readableFrame("{{10, 10}, {900, 159}}"), std::nullopt);
    EXPECT_EQ(readableFrame("{{10, 10}, {200, 160}}"), (FrameRect{10, 10, 200, 160}));
}

TEST(StoredOrigin, FlipsAboutThePrimaryScreensBottom) {
    // A 1920 x 1080 primary screen: a window 100 below its top edge, 800 high, ends 180 above
    // the bottom edge.
    struct Case {
        FrameRect topLeft;
        FrameRect stored;
    };
    // The flip is screen height - y - height, and the same formula undoes it. For the window below
    // the primary screen, 1080 - 1200 - 400 = -520, and back, 1080 + 520 - 400 = 1200.
    const Case cases[] = {
        {{50, 100, 1280, 800}, {50, 180, 1280, 800}},
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {{-300, 1200, 500, 400}, {-300, -520, 500, 400}},  // a screen below the primary one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storedFromTopLeft(c.topLeft, 1080), c.stored) << frameText(c.topLeft);
        EXPECT_EQ(topLeftFromStored(c.stored, 1080), c.topLeft) << frameText(c.stored);
    }
}

TEST(ClampToVisible, Table) {
    const FrameRect visible{0, 40, 1440, 860};  // a panel below, y up
    struct Case {
        FrameRect in;
        FrameRect out;
    };
    // The visible area spans x 0 to 1440 and y 40 to 900. A window that fits is only moved: x 1000
    // becomes 1440 - 800 = 640, y 500 becomes 900 - 600 = 300. One that is too large is also cut
    // to 1440 x 860.
    const Case cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},
        {{-50, 100, 800, 600}, {0, 100, 800, 600}},
        {{1000, 100, 800, 600}, {640, 100, 800, 600}},
        {{100, 500, 800, 600}, {100, 300, 800, 600}},
        {{100, 0, 800, 600}, {100, 40, 800, 600}},
        {{-500, -500, 3000, 2000}, {0, 40, 1440, 860}},
    };
    for (const Case& c : cases) EXPECT_EQ(clampToVisible(c.in, visible), c.out) << frameText(c.in);
    EXPECT_EQ(clampToVisible({-5, -5, 10, 10}, std::nullopt), (FrameRect{-5, -5, 10, 10}));
}

// Settings (540 x 420 plus a 30-point title bar) and About beside the main window, in top-left
// coordinates: centred on the main window, then kept inside the visible area. The main window
// used to be ignored and the window manager put Settings' top at y = 599 on a 1000-high screen.
TEST(SideWindowFrame, CentredOnTheOwnerAndInsideTheScreen) {
    const FrameRect screen{0, 0, 1600, 1000};
    const FrameSize settings{540, 450};
    struct Case {
        const char* what;
        std::optional<FrameRect> owner;
        FrameSize size;
        std::optional<FrameRect> visible;
        FrameRect out;
    };
    // Centring gives x = 540 + (520 - 540) / 2 = 530 and y = 250 + (504 - 450) / 2 = 277. The low
    // main window gives y = 727, pulled up to 1000 - 450 = 550. With no screen nothing is clamped,
    // but the origin is rounded: 100 + (321 - 320) / 2 = 100.5 becomes 101.
    const Case cases[] = {
        {"centred on the chooser", FrameRect{540, 250, 520, 504}, settings, screen, {530, 277, 540, 450}},
        {"main window low on the screen", FrameRect{540, 700, 520, 504}, settings, screen, {530, 550, 540, 450}},
        {"main window off the right edge", FrameRect{1400, 100, 520, 504}, settings, screen, {1060, 127, 540, 450}},
        {"main window above the top", FrameRect{100, -400, 520, 504}, settings, screen, {90, 0, 540, 450}},
        {"no main window: the screen's centre", std::nullopt, settings, screen, {530, 275, 540, 450}},
        {"a panel along the top", FrameRect{540, 0, 520, 200}, settings, FrameRect{0, 32, 1600, 968}, {530, 32, 540, 450}},
        {"taller than the screen", FrameRect{0, 0, 1280, 720}, FrameSize{540, 900}, FrameRect{0, 0, 1280, 720},
         {370, 0, 540, 720}},
        {"no screen known", FrameRect{100, 100, 321, 200}, FrameSize{320, 270}, std::nullopt, {101, 65, 320, 270}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sideWindowFrame(c.owner, c.size, c.visible), c.out) << c.what;
    }
}

// One window on a 1920 x 1200 screen whose visible part leaves a 25-point bar at the top and a
// 60-point panel at the bottom; the window adds a 28-point title bar above its content.
struct SizerFixture : ::testing::Test {
    std::map<std::string, std::string, std::less<>> store;
    // Carried from one apply() to the next: the plan depends on the layout being left and on
    // whether a first apply has happened.
    SizerState state;
    // The chrome is all title bar, so a 520 x 500 frame holds 520 x 472 of content. The visible
    // part runs from y 60 to 1175.
    SizerWindow window{{300, 500, 520, 500}, {0, 28, 0, 0}, FrameRect{0, 60, 1920, 1115}};
    SizerPlan last;

    void apply(HostWindowLayout layout) {
        last = planWindowSize(layout, 0, window, state, [this](std::string_view key) -> std::optional<std::string> {
            const auto found = store.find(key);
            if (found == store.end()) return std::nullopt;
            return found->second;
        });
        // A fatal failure leaves only apply(), not the calling test, but the store and window are
        // still untouched at this point.
        ASSERT_EQ(last.step, SizerPlan::Step::apply);
        for (const auto& [key, text] : last.stores) store[key] = text;
        if (last.frame) window.frame = *last.frame;
    }
    [[nodiscard]] FrameSize content() const {
        return {window.frame.width - window.chrome.left - window.chrome.right,
                window.frame.height - window.chrome.top - window.chrome.bottom};
    }
    [[nodiscard]] double top() const { return window.frame.y + window.frame.height; }
};

TEST_F(SizerFixture, FirstLaunchChooserThenHostDefault) {
    window.frame = {300, 500, 520, 500};
    apply(HostWindowLayout::chooser);
    EXPECT_TRUE(store.empty());
    EXPECT_FALSE(last.resizable);
    EXPECT_EQ(last.content, (FrameSize{520, 472}));
    EXPECT_EQ(content(), (FrameSize{520, 472}));
    const double chooserTop = top();

    apply(HostWindowLayout::host);
    EXPECT_TRUE(store.empty()) << "leaving the chooser stores nothing";
    EXPECT_TRUE(last.resizable);
    // The plan's content size is not the size the window gets, which follows from the frame. With
    // its title bar that frame is 828 high, so holding the top at 1000 moves y from 500 down to
    // 172.
    EXPECT_EQ(last.content, (FrameSize{1024, 640}));
    EXPECT_EQ(content(), (FrameSize{1280, 800}));
    EXPECT_EQ(top(), chooserTop) << "the top edge stays";
    EXPECT_EQ(window.frame.x, 300);
}

TEST_F(SizerFixture, ChannelPageAndBackSwapsTheTwoFrames) {
    apply(HostWindowLayout::chooser);
    apply(HostWindowLayout::host);
    window.frame = {100, 150, 1500, 900};  // the user made the host window larger
    // Leaving the host layout stores the frame as the user left it. The top stays at 150 + 900 =
    // 1050, so the 848-high DJ window starts at y = 202.
    apply(HostWindowLayout::dj);
    EXPECT_EQ(store.at(std::string(kHostFrameKey)), "{{100, 150}, {1500, 900}}");
    EXPECT_EQ(content(), (FrameSize{720, 820})) << "no DJ frame stored yet: the default";
    EXPECT_EQ(top(), 1050);
    EXPECT_TRUE(last.resizable);

    window.frame.width = 700;  // the user widens the channel page a little
    const FrameRect djFrame = window.frame;
    apply(HostWindowLayout::host);
    EXPECT_EQ(store.at(std::string(kDJFrameKey)), frameText(djFrame));
    EXPECT_EQ(window.frame, (FrameRect{100, 150, 1500, 900})) << "the host frame exactly";

    apply(HostWindowLayout::dj);
    EXPECT_EQ(window.frame, djFrame) << "a stored DJ frame of at least 559 x 639 is taken";
}

TEST_F(SizerFixture, StoredDJFrameBelowTheThresholdIsNotTaken) {
    // Readable, but 558 is one short of the 559 that the DJ layout asks of a stored frame.
    store[std::string(kDJFrameKey)] = "{{10, 100}, {558, 900}}";
    apply(HostWindowLayout::dj);
    EXPECT_EQ(content(), (FrameSize{720, 820}));
}

TEST_F(SizerFixture, EndingThePartyStoresTheHostFrameAndFixesTheChooser) {
    apply(HostWindowLayout::chooser);
    apply(HostWindowLayout::host);
    window.frame = {200, 100, 1300, 950};
    apply(HostWindowLayout::chooser);
    EXPECT_EQ(store.at(std::string(kHostFrameKey)), "{{200, 100}, {1300, 950}}");
    EXPECT_EQ(content(), (FrameSize{520, 472}));
    EXPECT_FALSE(last.resizable);
    EXPECT_EQ(top(), 1050);
}

TEST_F(SizerFixture, FirstChooserApplyKeepsARestoredWideFrameForHosting) {
    // No layout has been left yet, so the width decides: a frame this wide is stored for hosting
    // before the chooser shrinks the window.
    window.frame = {50, 120, 1100, 700};
    apply(HostWindowLayout::chooser);
    EXPECT_EQ(store.at(std::string(kHostFrameKey)), "{{50, 120}, {1100, 700}}");
    EXPECT_EQ(content(), (FrameSize{520, 472}));
    apply(HostWindowLayout::host);
    EXPECT_EQ(window.frame, (FrameRect{50, 120, 1100, 700}));

    // Only the first apply of the process does that.
    SizerFixture::state = SizerState{HostWindowLayout::dj, true};
    store.clear();
    window.frame = {50, 120, 1100, 700};
    // With a first apply already done, the width no longer matters: the frame goes under the DJ
    // key, for the layout being left.
    apply(HostWindowLayout::chooser);
    EXPECT_EQ(store.count(std::string(kHostFrameKey)), 0u);
    EXPECT_EQ(store.at(std::string(kDJFrameKey)), "{{50, 120}, {1100, 700}}");
}

TEST_F(SizerFixture, FirstChooserApplyBelow1023StoresNothing) {
    window.frame = {50, 120, 1022, 700};
    apply(HostWindowLayout::chooser);
    EXPECT_TRUE(store.empty());
}

TEST_F(SizerFixture, UnreadableOrNarrowStoredFramesAreIgnored) {
    for (const char* text : {"arbitrary text", "{{0, 0}, {150, 900}}", ""}) {
        // A fresh state makes each text meet a first apply. The 520-wide window stores nothing
        // then, so the bad text is still there when the host layout reads it.
        state = {};
        store = {{std::string(kHostFrameKey), text}};
        window.frame = {300, 500, 520, 500};
        apply(HostWindowLayout::chooser);
        apply(HostWindowLayout::host);
        EXPECT_EQ(content(), (FrameSize{1280, 800})) << text;
    }
}

TEST_F(SizerFixture, AStoredFrameLargerThanTheScreenIsShrunkAndMovedInside) {
    store[std::string(kHostFrameKey)] = "{{-200, -100}, {4000, 3000}}";
    apply(HostWindowLayout::host);
    EXPECT_EQ(window.frame, (FrameRect{0, 60, 1920, 1115}));
}

TEST_F(SizerFixture, HostWithoutStoredFrameKeepsALargeEnoughWindow) {
    // Content of 1023 x 639 is just enough to be kept. The frame is not even clamped: y stays at
    // 20, below the visible area's bottom at 60.
    window.frame = {10, 20, 1023, 639 + 28};
    apply(HostWindowLayout::host);
    EXPECT_FALSE(last.frame.has_value()) << "no resize at all";
    EXPECT_EQ(window.frame, (FrameRect{10, 20, 1023, 667}));
    EXPECT_TRUE(last.resizable);

    window.frame = {10, 20, 1023, 638 + 28};  // one point too low
    apply(HostWindowLayout::host);
    EXPECT_EQ(content(), (FrameSize{1280, 800}));
}

TEST_F(SizerFixture, TheSameLayoutTwiceStoresNothing) {
    apply(HostWindowLayout::dj);
    // Unlike the host layout, the DJ layout does not keep a window for being large enough: with
    // nothing stored, this one goes back to the default.
    window.frame = {0, 200, 600, 700};
    apply(HostWindowLayout::dj);
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(content(), (FrameSize{720, 820})) << "the size rule ran again";
    EXPECT_TRUE(last.resizable);
}

TEST(SizerRetries, NoWindowRetriesUntilAttemptTen) {
    SizerState state;
    for (int attempt = 0; attempt < kSizerRetryLimit; ++attempt) {
        // Attempts count from 0, so each number below the limit asks for a retry and the limit
        // itself gives up. The lookup is passed empty, so both paths must return before reading a
        // stored frame.
        EXPECT_EQ(planWindowSize(HostWindowLayout::host, attempt, std::nullopt, state, {}).step,
                  SizerPlan::Step::retry)
            << attempt;
    }
    EXPECT_EQ(planWindowSize(HostWindowLayout::host, kSizerRetryLimit, std::nullopt, state, {}).step,
              SizerPlan::Step::giveUp);
    EXPECT_FALSE(state.didFirstApply) << "nothing happens without a window";
    EXPECT_FALSE(state.lastLayout.has_value());
}

}  // namespace
}  // namespace velvane::app
