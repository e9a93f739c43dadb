// DJEngineCore on its own: observers hear the role group only when the role machine's
// publication differs (or the caller says other fields of it changed), each role change is
// mirrored to the link's side, work posted in a session the person already left does nothing,
// and a connection event reaches both the day log and the published log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dj/role/dj_engine_core.h"
#include "dj/role/helpers/dj_virtual_environment.h"
#include "platform/virtual_time_loop.h"

namespace velvane::dj::test {
namespace {

class GroupRecorder final : public DJEngineObserver {
public:
    void djStateChanged(DJStateGroup group) override { groups.push_back(group); }
    std::vector<DJStateGroup> groups;
};

class MirrorRecorder final : public DJRoleMirror {
public:
    void roleChanged(DJPhase phase, bool hasChannel, std::string helloName) override {
        seen.push_back(std::string(rawValue(phase)) + (hasChannel ? "+channel " : " ") + helloName);
    }
    std::vector<std::string> seen;
};

class DJCoreTest : public ::testing::Test {
protected:
    DJCoreTest() {
        auto env = virtualEnvironment(loop, main, &dayLog);
        env.machineName = [] { return std::string("studio-pc"); };
        core = std::make_unique<DJEngineCore>(std::move(env));
        main.sync([&] {
            core->addObserver(&groups);
            core->setRoleMirror(&mirror);
        });
    }
    ~DJCoreTest() override {
        main.sync([&] { core->removeObserver(&groups); });
    }
    void onMain(const std::function<void()>& fn) { main.sync(fn); }

    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main = loop.makeQueue("main");
    std::vector<std::string> dayLog;
    GroupRecorder groups;
    MirrorRecorder mirror;
    std::unique_ptr<DJEngineCore> core;
};

TEST_F(DJCoreTest, TheRoleGroupIsPublishedOnlyWhenWhatIsDerivedChanges) {
    onMain([&] {
        core->role().started();
        core->publishRole();      // browse, "Find a party on this Wi-Fi": differs from the initial text
        core->publishRole();      // nothing new: no notice
        core->publishRole(true);  // the caller changed other fields of the group
        core->role().connecting(1);
        core->publishRole();
    });
    EXPECT_EQ(groups.groups, (std::vector<DJStateGroup>(3, DJStateGroup::role)));
    onMain([&] { EXPECT_EQ(core->state().phase, DJPhase::requesting); });
    // Each notice told the link's side the phase, the channel and the cleaned hello name.
    EXPECT_EQ(mirror.seen, (std::vector<std::string>{"browse studio-pc", "browse studio-pc", "requesting studio-pc"}));
}

TEST_F(DJCoreTest, WorkOfASessionLeftMeanwhileDoesNothing) {
    std::vector<int> ran;
    onMain([&] {
        const auto first = core->beginSession();
        core->postToSession(first, [&] { ran.push_back(1); });
        const auto second = core->beginSession();  // the person left: a new session
        core->postToSession(second, [&] { ran.push_back(2); });
    });
    loop.runDue();
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST_F(DJCoreTest, AConnectionEventReachesTheDayLogAndThePublishedLog) {
    core->logConnection(network::ConnectionLogStage::retry, "attempt=2");
    ASSERT_EQ(dayLog.size(), 1u);
    EXPECT_NE(dayLog[0].find("attempt=2"), std::string::npos);
    loop.runDue();
    onMain([&] { EXPECT_EQ(core->state().connectionLog.lines.size(), 1u); });
    EXPECT_EQ(groups.groups, std::vector<DJStateGroup>{DJStateGroup::connectionLog});
    // Once the engine began to go, posted work does nothing.
    core->retire();
    core->logConnection(network::ConnectionLogStage::retry, "attempt=3");
    loop.runDue();
    onMain([&] { EXPECT_EQ(core->state().connectionLog.lines.size(), 1u); });
}

}  // namespace
}  // namespace velvane::dj::test
