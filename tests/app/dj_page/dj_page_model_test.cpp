// The DJ page's model over fixtures: the page's operations as the engine receives them, the
// resync-everyone pause on host time with the one-shot that ends it, the bubble expiry, the
// link and look properties, and hostile names from the network drawn literally.

#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"
#include "app/shell/qt_main_thread.h"
#include "app/dj_page/dj_page_model.h"
#include "platform/virtual_time_loop.h"
#include "ui/helpers/qt_test_app.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velvane::testing {
namespace {

using namespace std::chrono_literals;
using dj::DJEngineState;
using dj::DJPhase;
using dj::DJStateGroup;
using protocol::VelvaneChannel;

// Builds an id that is zero but for its first byte and its last, which is n, so different n give
// different guests. The result is the same on each call, so a test can build an id again later and
// compare its text with what the commands recorded.
protocol::Uuid guestId(std::uint8_t n) {
    protocol::Uuid::Bytes bytes{};
    bytes[0] = 0x47;
    bytes[15] = n;
    return protocol::Uuid(bytes);
}

// The model on a virtual-time main queue: every call runs inside that queue's sync(), and time
// moves only when the test advances the loop.
class DJPageModelOnVirtualTime : public ::testing::Test {
protected:
    // The members below are already constructed when this body runs. The Qt application comes
    // first, then the model is made inside the queue's sync(), on the same queue that later calls
    // it.
    DJPageModelOnVirtualTime() {
        qtTestApp();
        main_.sync([this] { model_ = std::make_unique<app::DJPageModel>(main_, source_, commands_); });
    }
    // The model goes first, inside its queue, while the queue, the source and the commands it was
    // built over still exist. Left to member destruction it would go outside that queue.
    ~DJPageModelOnVirtualTime() override {
        main_.sync([this] { model_.reset(); });
    }
    // Tests pass lambdas that capture locals by reference and read those locals straight
    // afterwards, so the function must have finished when this returns.
    template <class Fn>
    void onMain(Fn&& fn) {
        main_.sync(std::forward<Fn>(fn));
    }
    // Edits the fixture's state in place and names the group that changed, so fields set by an
    // earlier publish keep their values. The edit runs on the model's queue.
    template <class Fn>
    void publish(DJStateGroup group, Fn&& edit) {
        onMain([&] { source_.publish(group, std::forward<Fn>(edit)); });
        // Lets follow-up work that is already due run without moving the time, so a publish never
        // adds to the age of a pause or a bubble.
        loop_.runDue();
    }
    bool enabled() {
        bool on = false;
        onMain([&] { on = model_->crowd().resyncEveryoneEnabled; });
        return on;
    }

    // The order of these members matters: the queue and the source's clock come from the loop, and
    // the commands point at the source. Destruction runs the other way, so the loop goes last.
    platform::VirtualTimeLoop loop_;
    platform::TaskQueue& main_ = loop_.makeQueue("com.corvant.velvane.main");
    DJStateFixture source_{&loop_.clock()};
    RecordingDJCommands commands_{&source_};
    std::unique_ptr<app::DJPageModel> model_;
};

// The button dims for 10 s of host time after a resync and comes back at 10.0 s by itself,
// with nothing else published; stepping the date back inside the pause changes nothing.
TEST_F(DJPageModelOnVirtualTime, ResyncEveryoneDimsForTenSecondsOfHostTimeAndReturnsOnItsOwn) {
    publish(DJStateGroup::role, [](DJEngineState& s) {
        s.phase = DJPhase::live;
        s.channel = VelvaneChannel::green;
    });
    std::unique_ptr<QSignalSpy> spy;
    onMain([&] {
        // The spy starts after the role publish, so its count covers only what follows: the
        // dimming is signal one.
        spy = std::make_unique<QSignalSpy>(model_.get(), &app::DJPageModel::crowdChanged);
        EXPECT_TRUE(model_->crowd().resyncEveryoneEnabled);
        model_->resyncEveryone();
    });
    EXPECT_FALSE(enabled());
    EXPECT_EQ(spy->count(), 1);

    loop_.advance(5s);
    // Only the wall clock moves. Measured by the date, the elapsed time would now be 5 s - 3600 s
    // = -3595 s and the button would stay dim for another hour.
    loop_.clock().setWall(loop_.clock().now() - 1h);  // the date steps back an hour
    // A crowd publish in the middle of the pause makes the model work out its crowd properties
    // again, now with the changed date. It must neither end the pause nor start it anew.
    publish(DJStateGroup::crowd, [](DJEngineState& s) { s.listeners = 2; });
    EXPECT_FALSE(enabled());
    // 5 s + 4.999 s = 9.999 s, the last millisecond in which the button is still dim.
    loop_.advance(4999ms);
    EXPECT_FALSE(enabled());
    loop_.advance(1ms);  // 10.0 s of host time
    EXPECT_TRUE(enabled());
    EXPECT_EQ(spy->count(), 3);  // the dimming, the listeners' change, the return
    // Neither the publish during the pause nor the end of the pause sends the command again.
    EXPECT_EQ(std::count(commands_.calls.begin(), commands_.calls.end(), "resyncEveryone"), 1);
}

// Every 0.4 s while the booth shows bubbles; a bubble whose age equals its duration goes at
// that tick; the expiry stops with the last bubble and never runs on the join screen.
TEST_F(DJPageModelOnVirtualTime, BubblesExpireEveryFourTenthsWhileTheBoothShowsThem) {
    // No publish moves the time, so from here on a bubble's age is exactly what the test has
    // advanced.
    const auto born = loop_.clock().now();
    const auto bubble = [&](std::uint64_t id, double duration) {
        extras::HostReactionBubble b;
        b.id = id;
        b.emoji = "\xF0\x9F\x94\xA5";
        b.born = born;
        b.duration = duration;
        return b;
    };
    // The two durations test both cases: 0.8 s falls exactly on the second tick, while 1.0 s lies
    // between the ticks at 0.8 s and 1.2 s and so lasts until the third.
    publish(DJStateGroup::crowd, [&](DJEngineState& s) { s.reactionBubbles = {bubble(1, 0.8), bubble(2, 1.0)}; });
    bool running = true;
    onMain([&] { running = model_->bubbleTimerRunning(); });
    EXPECT_FALSE(running);  // join screen

    // The bubbles were published earlier, so the change of phase alone has to start the timer; no
    // further crowd publish comes to do it.
    publish(DJStateGroup::role, [](DJEngineState& s) { s.phase = DJPhase::waiting; });
    onMain([&] { running = model_->bubbleTimerRunning(); });
    EXPECT_TRUE(running);
    int rows = 0;
    // First tick: both are 0.4 s old, below 0.8 and 1.0, so both rows stay.
    loop_.advance(400ms);
    onMain([&] { rows = model_->bubbles()->count(); });
    EXPECT_EQ(rows, 2);
    loop_.advance(400ms);  // age 0.8 = the first one's duration
    onMain([&] { rows = model_->bubbles()->count(); });
    EXPECT_EQ(rows, 1);
    // Third tick, at 1.2 s: the second bubble is past its 1.0 s. That empties the list, and the
    // timer stops with it.
    loop_.advance(400ms);
    onMain([&] {
        rows = model_->bubbles()->count();
        running = model_->bubbleTimerRunning();
    });
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(running);
    // One prune for each of the three ticks, including the first, which removes nothing.
    EXPECT_EQ(std::count(commands_.calls.begin(), commands_.calls.end(), "pruneReactionBubbles"), 3);
}

// Sends valid and invalid input through the model and compares the whole command log at the end.
// The log is ordered, so a call that is missing, extra or out of place fails the test.
TEST_F(DJPageModelOnVirtualTime, ThePagesOperationsReachTheEngineAsItExpectsThem) {
    // A single party, so row 0 exists and row 1 is just past the end.
    publish(DJStateGroup::parties, [](DJEngineState& s) { s.parties = {{"Roof", {"127.0.0.1", 5000}}}; });
    publish(DJStateGroup::crowd, [](DJEngineState& s) { s.channelGuests = {{guestId(1), 0, "Ana", 1}}; });
    publish(DJStateGroup::requests, [](DJEngineState& s) {
        extras::SongRequestItem item;
        item.title = "Song";
        item.channel = VelvaneChannel::blue;
        s.songRequests = {item};
    });
    const QString ana = QString::fromStdString(guestId(1).upperText());
    bool copied = false;
    // Both flags start at the opposite of what is expected, so a result that is never assigned
    // fails the test.
    bool otherCopied = true;
    onMain([&] {
        model_->requestParty(0);
        // No such row, so nothing is recorded.
        model_->requestParty(1);
        // The gain is limited to -12 to 12 before it is sent: 30 arrives as 12 and -12.5 as -12,
        // while 2.5 passes unchanged.
        model_->setGainDb(30);
        model_->setGainDb(-12.5);
        model_->setGainDb(2.5);
        // One call becomes two commands, an empty text and then its commit. The first is recorded
        // as "setNowPlayingText " with nothing after the space.
        model_->clearNowPlaying();
        model_->requestChannel(1);
        // 7 is not a channel, so the request is dropped and only channel 1 is recorded.
        model_->requestChannel(7);
        // The id is read back from the row, as the page would get it, because the item above was
        // given none.
        model_->approveSongRequest(
            model_->songRequests()->index(0).data(viewmodel::SongRequestRows::requestId).toString());
        // No request has this id, so no skip is recorded.
        model_->skipSongRequest("id:404");
        model_->toggleGuestMute(ana);
        model_->resyncGuest(ana);
        model_->kickGuest(ana);
        // Text that does not parse as an id is dropped; only the valid kick is recorded.
        model_->kickGuest("not an id");
        // Reaches the engine as "retry". The return value is true for copied diagnostics and false
        // here.
        otherCopied = model_->runSyncToolsAction("reconnect");
        // The tools action of this name is ignored on the DJ page, so no resync appears in the
        // log.
        model_->runSyncToolsAction("resyncEveryone");
        copied = model_->runSyncToolsAction("copyDiagnostics");
        model_->setConfirmLeave(true);
        model_->handBack();
    });
    EXPECT_TRUE(copied);
    EXPECT_FALSE(otherCopied);
    const std::string id = guestId(1).upperText();
    // Of the 19 calls above, five are dropped: the second party, channel 7, the unknown request,
    // the malformed id and the tools resync. The other 14 leave 15 entries, since clearing the
    // playing text makes two.
    EXPECT_EQ(commands_.calls,
              (std::vector<std::string>{"connect Roof 1 user", "setGainDb 12", "setGainDb -12", "setGainDb 2.5",
                                        "setNowPlayingText ", "commitNowPlaying", "requestChannel 1", "approve Song",
                                        "toggleGuestMute Ana", "hardResyncGuest " + id, "kickGuest " + id, "retry",
                                        "copyDiagnostics", "setConfirmLeave true", "leave true"}));
}

TEST_F(DJPageModelOnVirtualTime, LookLinkAndGainFollowTheirGroups) {
    // 41'000'000 ns is 41 ms. These values arrive before any connection, so the model has to hold
    // the figures back yet still show the subnet warning.
    publish(DJStateGroup::link, [](DJEngineState& s) {
        s.rttNs = 41'000'000;
        s.packetLossPercent = 0.2;
        s.networkStatus.quality = network::GuestSignalQuality::weak;
        s.networkStatus.differentSubnet = true;
    });
    onMain([&] {
        // Not connected yet: no figures, and the chip grades no link.
        EXPECT_EQ(model_->link().linkDot, "red");
        // The missing link raises the warning; the 0.2% loss alone is below the 0.5% limit.
        EXPECT_TRUE(model_->link().syncWarning);
        EXPECT_EQ(model_->link().networkQuality, "ok");
        EXPECT_TRUE(model_->link().networkLinkText.contains("OK"));
        EXPECT_TRUE(model_->link().differentSubnet);
        EXPECT_EQ(model_->link().linkPillText, "No link");
        EXPECT_EQ(model_->link().linkAccessibleName, "No link to the host");
        EXPECT_EQ(model_->role().pageTone, "dark");
        EXPECT_EQ(model_->controls().gainLabel, "+0.0 dB");
        EXPECT_EQ(model_->role().channelLabel, "WAITING");
        EXPECT_EQ(model_->role().partyTitle, "Party");
    });
    // The connection arrives with the role group, so the link properties must follow that group as
    // well. The figures shown below are the ones published earlier with the link group.
    publish(DJStateGroup::role, [](DJEngineState& s) {
        s.phase = DJPhase::live;
        s.channel = VelvaneChannel::green;
        s.connected = true;
    });
    onMain([&] {
        // One grade for the link: the dot shows the chip's "weak", not a grade of its own.
        EXPECT_EQ(model_->link().linkDot, "red");
        EXPECT_EQ(model_->link().networkQuality, "weak");
        EXPECT_TRUE(model_->link().networkLinkText.contains("Weak"));
        EXPECT_EQ(model_->link().linkPillText, QString::fromUtf8("41 ms \xC2\xB7 0.2% loss"));
        EXPECT_EQ(model_->link().linkAccessibleName, "Connection 41 ms, 0.2% loss");
        EXPECT_FALSE(model_->link().syncWarning);
        EXPECT_EQ(model_->role().pageTone, "green");
        EXPECT_EQ(model_->role().pageInk, "greenInk");
        EXPECT_EQ(model_->role().channelLabel, "GREEN");
    });
    // The pause belongs to the controls group but changes the role's tone and ink, and it wins
    // over the live green channel.
    publish(DJStateGroup::controls, [](DJEngineState& s) {
        s.sendPaused = true;
        s.gainDb = -3.5;
    });
    onMain([&] {
        EXPECT_EQ(model_->role().pageTone, "paused");
        EXPECT_EQ(model_->role().pageInk, "muted");
        EXPECT_EQ(model_->controls().gainLabel, "-3.5 dB");
    });
}

// The tiles and cards update by row, never by reset; a reaction count changes one role.
TEST_F(DJPageModelOnVirtualTime, TilesColumnsAndCardsUpdateByRow) {
    std::unique_ptr<QAbstractItemModelTester> tiles;
    std::unique_ptr<QSignalSpy> resets;
    std::unique_ptr<QSignalSpy> changed;
    onMain([&] {
        // Attached before the first rows arrive, so the tester checks the model's row signals
        // through all the changes below.
        tiles = std::make_unique<QAbstractItemModelTester>(model_->reactionTiles());
        resets = std::make_unique<QSignalSpy>(model_->reactionTiles(), &QAbstractItemModel::modelReset);
        changed = std::make_unique<QSignalSpy>(model_->reactionTiles(), &QAbstractItemModel::dataChanged);
    });
    publish(DJStateGroup::crowd, [](DJEngineState& s) {
        s.reactionOrder = {"a", "b"};
        // The same emoji on two channels gives one tile with the sum, 2 + 3 = 5. "b" is in the
        // order without counts, so it gets a tile with 0.
        s.reactions = {{"a", 0, 2}, {"a", 1, 3}};
        s.crowdListeners = {1, 4, 0};
        s.channelGuests = {{guestId(1), 1, "", 3}, {guestId(2), 0, "Bo", 0}};
    });
    onMain([&] {
        EXPECT_TRUE(model_->crowd().hasReactions);
        // The rows are read by index below, so a wrong count has to stop here. The assertion
        // leaves only this lambda, not the whole test.
        ASSERT_EQ(model_->reactionTiles()->count(), 2);
        EXPECT_EQ(model_->reactionTiles()->index(0).data(app::DJReactionTileRows::total).toLongLong(), 5);
        EXPECT_EQ(model_->reactionTiles()->index(1).data(app::DJReactionTileRows::total).toLongLong(), 0);
        EXPECT_EQ(model_->crowd().reactionColumns.at(1).toList(),
                  (QVariantList{QVariantMap{{"emoji", "a"}, {"countText", " 3"}}}));
        EXPECT_EQ(model_->crowd().crowdCounts, (QVariantList{qint64{1}, qint64{4}, qint64{0}}));
        const auto* cards = model_->channelGuests();
        // The guest has no name, so the fallback appears. The test uses contains() because shown
        // names carry invisible isolating characters around the text.
        EXPECT_EQ(cards->index(0).data(app::DJGuestRows::name).toString().contains("Guest"), true);
        EXPECT_EQ(cards->index(0).data(app::DJGuestRows::quality).toString(), "poor");
        EXPECT_TRUE(cards->index(0).data(app::DJGuestRows::muted).toBool());
        EXPECT_EQ(cards->index(1).data(app::DJGuestRows::quality).toString(), "fair");
        EXPECT_EQ(cards->index(1).data(app::DJGuestRows::versionLine).toString(), "");
    });
    // Only the total of "a" changes, from 5 to 9, while "b" stays at 0: one dataChanged for one
    // row.
    publish(DJStateGroup::crowd, [](DJEngineState& s) { s.reactions = {{"a", 0, 9}}; });
    onMain([&] { EXPECT_EQ(model_->reactionTiles()->index(0).data(app::DJReactionTileRows::total).toLongLong(), 9); });
    EXPECT_EQ(resets->count(), 0);
    // The first publish inserted its rows and so adds nothing to this count.
    EXPECT_EQ(changed->count(), 1);
    // The reaction counts are still in the state; the empty order alone hides the section.
    publish(DJStateGroup::crowd, [](DJEngineState& s) { s.reactionOrder.clear(); });
    onMain([&] { EXPECT_FALSE(model_->crowd().hasReactions); });
}

// Names from the network, 100 parties and 12 guests, come out literally: isolated, with no
// character dropped into markup, and one row each.
TEST_F(DJPageModelOnVirtualTime, HostilePartyAndGuestNamesStayLiteral) {
    const auto guests = hostileGuests(100);
    publish(DJStateGroup::parties, [&](DJEngineState& s) {
        // The parties all share one address and port, so a model that told them apart by address
        // could not give 100 rows.
        for (std::size_t i = 0; i < 100; ++i) s.parties.push_back({guests[i].name, {"127.0.0.1", 5000}});
    });
    publish(DJStateGroup::crowd, [&](DJEngineState& s) {
        for (std::uint8_t i = 0; i < 12; ++i) s.channelGuests.push_back({guestId(i), 0, guests[i].name, 1});
    });
    onMain([&] {
        ASSERT_EQ(model_->parties()->count(), 100);
        ASSERT_EQ(model_->channelGuests()->count(), 12);
        for (int i = 0; i < 100; ++i) {
            const QString shown = model_->parties()->index(i).data(app::DJPartyRows::name).toString();
            EXPECT_EQ(shown, viewmodel::shownName(guests[static_cast<std::size_t>(i)].name));
            model_->requestParty(i);
        }
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(model_->channelGuests()->index(i).data(app::DJGuestRows::name).toString(),
                      viewmodel::shownName(app::djGuestName(guests[static_cast<std::size_t>(i)].name)));
        }
    });
    // Each row asks its own party, once.
    ASSERT_EQ(commands_.calls.size(), 100u);
    // The engine gets the raw name. The isolated form is for display only and would not match the
    // party.
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(commands_.calls[i], "connect " + guests[i].name + " 1 user");
}

}  // namespace
}  // namespace velvane::testing
