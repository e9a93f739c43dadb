// The host's channel page model over published state: rows that change in place, the page's
// values for the focused channel, and "Resync everyone" following the engine's pause on the
// host clock.
#include "app/channel_page/helpers/channel_page_fixture.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "engine/control_rules.h"
#include "ui/helpers/qt_test_app.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velvane::testing {
namespace {

using app::HostChannelPageModel;
using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;
using namespace std::chrono_literals;

class ChannelPageModelTest : public ::testing::Test {
protected:
    ChannelPageModelTest() {
        qtTestApp();
        model_ = std::make_unique<app::HostModel>(main_, source_, commands_);
        page().setTimerQueue(timers_);
    }

    HostChannelPageModel& page() { return *model_->channelPage(); }

    template <class Fn>
    void publishAll(Fn&& edit) {
        source_.publishAll(std::forward<Fn>(edit));
        runOneTurn();
    }

    app::QtMainThread main_;
    platform::VirtualTimeLoop loop_;
    platform::TaskQueue& timers_ = loop_.makeQueue("com.corvant.velvane.test.page-timers");
    HostStateFixture source_;
    ChannelPageCommands commands_{source_, main_, loop_.clock()};
    std::unique_ptr<app::HostModel> model_;
};

// A mute, a vote and a re-rank come as changes of the rows they touch: never a reset, so a
// flipped card and the scroll position survive.
TEST_F(ChannelPageModelTest, RowsChangeInPlace) {
    publishAll([](HostPublishedState& s) { fillChannelCrowd(s); });
    auto* listeners = page().listeners();
    auto* upNext = page().upNext();
    auto* requests = page().requests();
    QAbstractItemModelTester listenerTester(listeners, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester queueTester(upNext, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(listeners->rowCount(), 3);
    ASSERT_EQ(upNext->rowCount(), 2);
    ASSERT_EQ(requests->rowCount(), 2);
    const QPersistentModelIndex secondGuest = listeners->index(1);
    const QPersistentModelIndex lowSong = upNext->index(1);

    QSignalSpy resets(listeners, &QAbstractItemModel::modelReset);
    QSignalSpy queueResets(upNext, &QAbstractItemModel::modelReset);
    QSignalSpy changed(listeners, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(upNext, &QAbstractItemModel::rowsMoved);

    page().toggleMute(QString::fromStdString(source_.state().guests.guests[1].id.upperText()));
    runOneTurn();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(secondGuest.data(app::ListenerRows::muted).toBool());

    source_.publish(StateGroup::party, [](HostPublishedState& s) {
        auto& next = s.party.queueSnapshot.upNext;
        next[1].up.insert(guestNumbered(900, "").id);
        next[1].up.insert(guestNumbered(901, "").id);
        next[1].up.insert(guestNumbered(902, "").id);
        next[1].up.insert(guestNumbered(903, "").id);
        std::swap(next[0], next[1]);  // re-ranked: 3 now leads
    });
    runOneTurn();
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(lowSong.row(), 0);
    EXPECT_EQ(lowSong.data(app::UpNextRows::score).toString(), QStringLiteral("2"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(queueResets.count(), 0);
}

TEST_F(ChannelPageModelTest, ValuesFollowTheFocusedChannel) {
    publishAll([](HostPublishedState& s) { fillChannelPage(s, VelvaneChannel::red); });
    EXPECT_EQ(page().channel(), 0);
    EXPECT_EQ(page().fill(), 0);
    EXPECT_EQ(page().ink(), 0);
    EXPECT_EQ(page().caption(), QStringLiteral("Side A"));
    EXPECT_EQ(page().counts(), (QVariantList{qint64{3}, qint64{2}, qint64{0}}));
    EXPECT_EQ(page().listeners()->rowCount(), 3);
    EXPECT_TRUE(page().monitoringThis());
    EXPECT_EQ(page().monitorName(), QStringLiteral("Stop monitoring RED"));
    EXPECT_TRUE(page().showsDelayLine());

    QSignalSpy values(&page(), &HostChannelPageModel::valuesChanged);
    page().showChannel(1);
    runOneTurn();
    EXPECT_EQ(values.count(), 1);
    EXPECT_EQ(page().channel(), 1);
    EXPECT_EQ(page().fill(), 1);
    EXPECT_EQ(page().ink(), 1);
    EXPECT_EQ(page().caption(), QString());
    EXPECT_EQ(page().listeners()->rowCount(), 2);
    EXPECT_EQ(page().monitorDot(), 0);
    EXPECT_EQ(page().sourceBox(), QStringLiteral("syncCheck"));

    // A channel playing this computer's audio cannot be monitored: the button is off and says
    // why, and the page shows the same note.
    source_.publish(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.channels[1].source = protocol::VelvaneAudioSource::system();
        s.channels.hearWhatCrowdHears = false;
    });
    runOneTurn();
    EXPECT_FALSE(page().monitorEnabled());
    EXPECT_EQ(page().blockedNote(), QString::fromUtf8(engine::kMonitorBlockedText.data()));
    EXPECT_EQ(page().monitorHelp(), page().blockedNote());
    EXPECT_EQ(page().monitorName(), QStringLiteral("Monitor GREEN"));
    EXPECT_FALSE(page().showsDelayLine());
    EXPECT_EQ(page().sourceBox(), QString());

    page().showOverview();
    runOneTurn();
    EXPECT_EQ(page().channel(), -1);
    EXPECT_EQ(page().listeners()->rowCount(), 0);
    EXPECT_EQ(page().requests()->rowCount(), 0);
    EXPECT_EQ(commands_.calls.back(), "setFocusedChannel none");
}

// The pause ends 10 s of host time after the press: "Resync everyone" is off at 9.9 s and on at
// 10.0 s by the page's own wake-up, with nothing else published; the wall clock stepping back
// an hour, before or after, changes nothing. Another channel's pause does not touch this one.
TEST_F(ChannelPageModelTest, ResyncEveryoneReturnsAtTheEndOfThePauseOnTheHostClock) {
    publishAll([](HostPublishedState& s) { fillChannelPage(s, VelvaneChannel::red); });
    ASSERT_TRUE(page().resyncEveryoneEnabled());
    QSignalSpy values(&page(), &HostChannelPageModel::valuesChanged);

    page().resyncEveryone();
    EXPECT_EQ(commands_.calls.back(), "resyncEveryone Red");
    EXPECT_FALSE(page().resyncEveryoneEnabled());
    EXPECT_EQ(values.count(), 1);

    loop_.clock().setWall(loop_.clock().now() - 1h);
    loop_.advance(9900ms);
    EXPECT_FALSE(page().resyncEveryoneEnabled());
    page().resyncEveryone();
    EXPECT_EQ(commands_.calls.back(), "resyncEveryone Red refused");
    EXPECT_EQ(values.count(), 1);

    loop_.advance(100ms);
    EXPECT_TRUE(page().resyncEveryoneEnabled());
    EXPECT_EQ(values.count(), 2);
    loop_.clock().setWall(loop_.clock().now() - 1h);
    runOneTurn();
    EXPECT_TRUE(page().resyncEveryoneEnabled());

    // The sync tools' "Resync everyone" pauses the same button.
    page().performSyncTool(QStringLiteral("resyncEveryone"));
    EXPECT_FALSE(page().resyncEveryoneEnabled());
    loop_.advance(10s);
    EXPECT_TRUE(page().resyncEveryoneEnabled());

    // Blue's pause leaves red's button alone.
    EXPECT_TRUE(commands_.resyncEveryone(VelvaneChannel::blue));
    source_.publish(StateGroup::guests, [](HostPublishedState&) {});
    runOneTurn();
    EXPECT_TRUE(page().resyncEveryoneEnabled());
}

// Requests by title alone share one id on a channel ("0-0"): each is still its own row, and
// approve and skip reach the request of that row.
TEST_F(ChannelPageModelTest, RequestsByTitleAloneAreRowsOfTheirOwn) {
    publishAll([](HostPublishedState& s) {
        fillChannelCrowd(s);
        for (auto& item : s.party.songRequests) item.trackID = 0;
    });
    auto* requests = page().requests();
    QAbstractItemModelTester tester(requests, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(requests->rowCount(), 2);
    const QString second = requests->index(1).data(app::SongRequestRows::requestId).toString();
    EXPECT_NE(requests->index(0).data(app::SongRequestRows::requestId).toString(), second);
    page().approveRequest(second);
    EXPECT_EQ(commands_.calls.back(), "approveSongRequest 0-0 Teardrop");
    source_.publish(StateGroup::party,
                    [](HostPublishedState& s) { std::swap(s.party.songRequests[0], s.party.songRequests[1]); });
    runOneTurn();
    EXPECT_EQ(requests->index(0).data(app::SongRequestRows::requestId).toString(), second);
}

TEST_F(ChannelPageModelTest, OperationsNameThePageChannelAndTheirOwnRow) {
    publishAll([](HostPublishedState& s) { fillChannelCrowd(s); });
    EXPECT_EQ(page().sendCaption(QStringLiteral("  Song\nby\tBand ")), QStringLiteral("Song by Band"));
    page().clearCaption();
    page().approveRequest(QStringLiteral("id:9"));
    page().skipRequest(QStringLiteral("id:7"));
    page().skipRequest(QStringLiteral("id:404"));  // gone meanwhile: nothing
    page().clearAllRequests();
    page().setAccepting(false);
    page().skipNowPlaying();
    page().takeBack();
    page().kickDJ();
    page().performSyncTool(QStringLiteral("resyncEveryone"));
    const std::vector<std::string> expected = {
        "setChannelCaption Red Song by Band",
        "setChannelCaption Red ",
        "approveSongRequest 0-9 Teardrop",
        "skipSongRequest 0-7 Midnight City",
        "clearSongRequests Red",
        "setAcceptingRequests false Red",
        "skipCrowdQueueSong",
        "takeChannelBack Red",
        "kickDJOnChannel Red",
        "performSyncTool resyncEveryone Red",
    };
    EXPECT_EQ(commands_.calls, expected);
}

}  // namespace
}  // namespace velvane::testing
