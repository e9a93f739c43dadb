#include "app/shell/role_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::app {
namespace {

using protocol::VelvaneChannel;

TEST(WindowLayout, Table) {
    struct Case {
        HostAppRole role;
        std::optional<VelvaneChannel> focused;
        HostWindowLayout layout;
    };
    const Case cases[] = {
        {HostAppRole::choose, std::nullopt, HostWindowLayout::chooser},
        {HostAppRole::choose, VelvaneChannel::red, HostWindowLayout::chooser},
        {HostAppRole::host, std::nullopt, HostWindowLayout::host},
        {HostAppRole::host, VelvaneChannel::green, HostWindowLayout::dj},
        {HostAppRole::host, VelvaneChannel::blue, HostWindowLayout::dj},
        {HostAppRole::dj, std::nullopt, HostWindowLayout::dj},
        {HostAppRole::dj, VelvaneChannel::red, HostWindowLayout::dj},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowLayout(c.role, c.focused), c.layout)
            << roleName(c.role) << " focused " << (c.focused ? int(*c.focused) : -1);
    }
    EXPECT_EQ(layoutName(HostWindowLayout::chooser), "chooser");
    EXPECT_EQ(layoutName(HostWindowLayout::host), "host");
    EXPECT_EQ(layoutName(HostWindowLayout::dj), "dj");
}

// Records each command with the role the flow had when it ran, and each change.
class Recorder final : public RoleCommands {
public:
    const RoleFlow* flow = nullptr;
    std::vector<std::string> log;
    bool live = false;
    void prepareHost() override { note("prepareHost"); }
    void newParty() override { note("newParty"); }
    void startDJ() override { note("startDJ"); }
    void stopDJ() override { note("stopDJ"); }
    bool partyLive() const override { return live; }
    void note(const std::string& what) { log.push_back(what + " in " + std::string(roleName(flow->role()))); }
};

struct FlowFixture : ::testing::Test {
    Recorder commands;
    int changes = 0;
    RoleFlow flow{commands, [this] { ++changes; }};
    FlowFixture() { commands.flow = &flow; }
};

TEST_F(FlowFixture, HostingTwiceAcrossAnEndedPartyPreparesOnce) {
    flow.chooseHost();
    flow.hostViewShown();
    flow.hostViewShown();  // the same window shown again
    flow.finishHosting();
    EXPECT_EQ(flow.role(), HostAppRole::choose);
    flow.chooseHost();
    flow.hostViewShown();
    EXPECT_EQ(commands.log, (std::vector<std::string>{"prepareHost in host", "newParty in host"}));
    EXPECT_EQ(changes, 3);
}

TEST_F(FlowFixture, LeavingDJStopsBeforeTheChooser) {
    flow.chooseDJ();
    flow.djPageShown();
    flow.leaveDJ();
    EXPECT_EQ(commands.log, (std::vector<std::string>{"startDJ in dj", "stopDJ in dj"}));
    EXPECT_EQ(flow.role(), HostAppRole::choose);
    EXPECT_EQ(flow.layout(), HostWindowLayout::chooser);
}

TEST_F(FlowFixture, MovesThatDoNotBelongToTheRoleDoNothing) {
    flow.finishHosting();
    flow.leaveDJ();
    flow.hostViewShown();
    flow.djPageShown();
    EXPECT_TRUE(commands.log.empty());
    flow.chooseDJ();
    flow.finishHosting();  // a host window's end while the DJ page shows
    flow.hostViewShown();
    EXPECT_TRUE(commands.log.empty());
    EXPECT_EQ(flow.role(), HostAppRole::dj);
}

TEST_F(FlowFixture, AChannelPageTakesTheDJLayoutAndBack) {
    flow.chooseHost();
    const int before = changes;
    flow.setFocusedChannel(VelvaneChannel::green);
    EXPECT_EQ(flow.layout(), HostWindowLayout::dj);
    flow.setFocusedChannel(VelvaneChannel::blue);  // still a channel page: no change to tell
    EXPECT_EQ(changes, before + 1);
    flow.setFocusedChannel(std::nullopt);
    EXPECT_EQ(flow.layout(), HostWindowLayout::host);
    EXPECT_EQ(changes, before + 2);
}

// A quit asks only while the host window's party is live; whatever the answer, the end runs
// once, in the host role as "End party" runs it, and the window keeps its role as it goes.
TEST_F(FlowFixture, AQuitAsksOnlyWhileAPartyIsLiveAndEndsItOnce) {
    struct Case {
        const char* where;
        void (*go)(RoleFlow&);
        bool live;
        QuitAnswer answer;
        std::vector<std::string> ended;  // the commands the end runs
        HostAppRole role;
    };
    const Case cases[] = {
        {"chooser", [](RoleFlow&) {}, false, QuitAnswer::quit, {}, HostAppRole::choose},
        {"setup", [](RoleFlow& f) { f.chooseHost(); }, false, QuitAnswer::quit, {"newParty in host"}, HostAppRole::host},
        {"live party", [](RoleFlow& f) { f.chooseHost(); }, true, QuitAnswer::ask, {"newParty in host"},
         HostAppRole::host},
        {"DJ page", [](RoleFlow& f) { f.chooseDJ(); }, true, QuitAnswer::quit, {}, HostAppRole::dj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Recorder recorder;
        int changed = 0;
        RoleFlow f(recorder, [&changed] { ++changed; });
        recorder.flow = &f;
        c.go(f);
        recorder.live = c.live;
        const int before = changed;
        EXPECT_EQ(f.requestQuit(), c.answer);
        EXPECT_EQ(f.quitAsked(), c.answer == QuitAnswer::ask);
        EXPECT_EQ(changed, before + (c.answer == QuitAnswer::ask ? 1 : 0));
        EXPECT_TRUE(recorder.log.empty()) << "nothing ends before the answer";
        EXPECT_TRUE(f.endForExit());
        EXPECT_EQ(recorder.log, c.ended);
        EXPECT_FALSE(f.quitAsked());
        EXPECT_TRUE(f.exiting());
        EXPECT_EQ(f.role(), c.role);
        // Once: later roads out find the end done, and a quit no longer asks.
        EXPECT_FALSE(f.endForExit());
        EXPECT_EQ(f.requestQuit(), QuitAnswer::quit);
        EXPECT_EQ(recorder.log, c.ended);
    }
}

TEST_F(FlowFixture, KeepGoingAfterAQuitQuestionChangesNothing) {
    flow.chooseHost();
    commands.live = true;
    EXPECT_EQ(flow.requestQuit(), QuitAnswer::ask);
    EXPECT_EQ(flow.requestQuit(), QuitAnswer::ask);  // asked again while the card shows
    const int before = changes;
    flow.keepGoing();
    EXPECT_FALSE(flow.quitAsked());
    EXPECT_EQ(changes, before + 1);
    flow.keepGoing();
    EXPECT_EQ(changes, before + 1);
    EXPECT_TRUE(commands.log.empty());
    EXPECT_FALSE(flow.exiting());
    EXPECT_EQ(flow.role(), HostAppRole::host);
    // The card's own "End party" still ends the party and shows the chooser.
    flow.finishHosting();
    EXPECT_EQ(commands.log, (std::vector<std::string>{"newParty in host"}));
    EXPECT_EQ(flow.role(), HostAppRole::choose);
}

}  // namespace
}  // namespace velvane::app
