// The dashboard's details sub-model over fixtures: the reaction tiles' row signals (a ranking
// change moves tiles, a count change only changes their data, never a reset), the tile cap
// under a churning summary, which lists a publication touches, and the operations it hands the
// engine.
#include "app/details_row/helpers/details_row_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/row_signals.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "ui/helpers/qt_test_app.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velvane::testing {
namespace {

using app::HostDetailsRowModel;
using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;

// Builds a whole host model over a fixture state and recorded commands. Tests publish state, run
// one turn, and then read either the sub-model's rows or the calls it made.
class DetailsRowModelTest : public ::testing::Test {
protected:
    // The model is made in the body and not in the initialiser list, so that the Qt application
    // exists before it.
    DetailsRowModelTest() {
        qtTestApp();
        model_ = std::make_unique<app::HostModel>(main_, source_, commands_);
    }

    HostDetailsRowModel& detailsRow() { return *model_->detailsRow(); }

    // Publishes the group and lets the model take the turn's notice.
    template <class Fn>
    void publish(StateGroup group, Fn&& edit) {
        source_.publish(group, std::forward<Fn>(edit));
        runOneTurn();
    }
    // The order given is the display order and is not sorted by count here, so a test decides rank
    // and count separately.
    void setReactions(const std::vector<std::pair<std::string, std::int64_t>>& order) {
        publish(StateGroup::party, [&](HostPublishedState& s) {
            // Emptied first, because the fixture keeps its state between publications and old
            // emoji would otherwise stay in the summary.
            s.party.reactionSummary = {};
            for (const auto& [emoji, count] : order) {
                s.party.reactionSummary.displayOrder.push_back(emoji);
                s.party.reactionSummary.windowCounts[emoji] = count;
            }
        });
    }
    [[nodiscard]] std::vector<std::string> tileOrder() {
        std::vector<std::string> out;
        for (const auto& tile : detailsRow().reactionTiles()->items()) out.push_back(tile.emoji);
        return out;
    }

    // The model is declared last and so destroyed first, while the main thread, state and commands
    // it was built on still exist.
    app::QtMainThread main_;
    HostStateFixture source_;
    RecordingHostCommands commands_;
    std::unique_ptr<app::HostModel> model_;
};

TEST_F(DetailsRowModelTest, ARankingChangeMovesTilesAndACountChangeOnlyChangesData) {
    // Qt's own tester follows every signal and aborts on an inconsistent one, such as a move with
    // wrong row numbers.
    QAbstractItemModelTester tester(detailsRow().reactionTiles(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    setReactions({{"a", 9}, {"b", 8}, {"c", 7}, {"d", 6}});
    // Created after the first four tiles are in, so their insertion is not counted below.
    RowSignals rows(*detailsRow().reactionTiles());

    setReactions({{"c", 10}, {"a", 9}, {"b", 8}, {"d", 6}});
    EXPECT_EQ(tileOrder(), (std::vector<std::string>{"c", "a", "b", "d"}));
    // Only c moves, from row 2 to row 0; a, b and d keep their order among themselves, so one move
    // is enough.
    EXPECT_EQ(rows.moved.count(), 1);
    EXPECT_EQ(rows.inserted.count() + rows.removed.count() + rows.reset.count() + rows.layout.count(), 0);

    // The spies keep counting across steps; clearing them lets the next step stand on its own.
    rows.moved.clear();
    rows.changed.clear();
    setReactions({{"c", 11}, {"a", 9}, {"b", 8}, {"d", 6}});
    EXPECT_EQ(rows.changed.count(), 1);
    EXPECT_EQ(rows.moved.count() + rows.inserted.count() + rows.removed.count() + rows.reset.count(), 0);

    // An emoji that drops to 0 leaves; the ninth emoji becomes the more count, not a tile.
    rows.removed.clear();
    // Of ten emoji a has dropped to 0, which leaves nine: the first eight are tiles and j becomes
    // the +1. Only the row of a may be removed.
    setReactions({{"c", 11}, {"a", 0}, {"b", 8}, {"d", 6}, {"e", 5}, {"f", 4}, {"g", 3}, {"h", 2}, {"i", 1}, {"j", 1}});
    EXPECT_EQ(tileOrder(), (std::vector<std::string>{"c", "b", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(detailsRow().moreReactions(), QStringLiteral("+1"));
    EXPECT_EQ(rows.removed.count(), 1);
    EXPECT_EQ(rows.reset.count(), 0);
}

// A summary every 0.25 s with 30 emoji changing ranks and counts: never more than eight tiles
// (nine with the more tile), never a reset.
TEST_F(DetailsRowModelTest, AChurningSummaryNeverBuildsMoreThanNineTiles) {
    QAbstractItemModelTester tester(detailsRow().reactionTiles(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals rows(*detailsRow().reactionTiles());
    // Rows are counted at each insertion, so a ninth tile that existed only in the middle of an
    // update would be caught too, although the count after the turn is back at eight.
    int most = 0;
    QObject::connect(detailsRow().reactionTiles(), &QAbstractItemModel::rowsInserted,
                     [&] { most = std::max(most, detailsRow().reactionTiles()->rowCount()); });
    for (std::size_t turn = 0; turn < 120; ++turn) {
        publish(StateGroup::party, [&](HostPublishedState& s) { s.party.reactionSummary = churningSummary(30, turn); });
        const int tiles = detailsRow().reactionTiles()->rowCount();
        ASSERT_EQ(tiles, 8) << "turn " << turn;
        // Thirty emoji less the eight tiles leave 22.
        ASSERT_EQ(detailsRow().moreReactions(), QStringLiteral("+22")) << "turn " << turn;
    }
    EXPECT_LE(most + 1, 9);
    // Makes sure the ranks really changed during the run; without any movement, the absence of
    // resets would prove nothing.
    EXPECT_GT(rows.moved.count() + rows.inserted.count(), 0);
    EXPECT_EQ(rows.reset.count(), 0);
}

// Reactions come four times a second: they leave the weak list, the monitor's channels and the
// request rows alone.
TEST_F(DetailsRowModelTest, AReactionSummaryTouchesOnlyTheTiles) {
    // One guest in ten of the thousand has a weak link, which gives the hundred rows. The list is
    // filled before the spies are attached.
    publish(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests = guestsWithWeakLinks(1000, 10); });
    ASSERT_EQ(detailsRow().weakConnections()->rowCount(), 100);
    RowSignals weak(*detailsRow().weakConnections());
    RowSignals monitor(*detailsRow().monitorChannels());
    setReactions({{"a", 3}});
    for (auto* spy : {&weak.inserted, &weak.removed, &weak.moved, &weak.changed, &monitor.changed}) {
        EXPECT_EQ(spy->count(), 0);
    }
}

// The focused channel wins over the monitor's. Whether the monitor is switched on makes no
// difference to the choice.
TEST_F(DetailsRowModelTest, ResyncEveryoneActsOnTheFocusedChannelElseTheMonitorChannel) {
    struct Case {
        const char* what;
        std::optional<VelvaneChannel> focused;
        VelvaneChannel monitor;
        bool monitorOn;
        const char* call;
    };
    const Case cases[] = {
        {"monitor channel, monitor off", std::nullopt, VelvaneChannel::blue, false,
         "performSyncTool resyncEveryone Blue"},
        {"monitor channel, monitor on", std::nullopt, VelvaneChannel::green, true,
         "performSyncTool resyncEveryone Green"},
        {"focused channel first", VelvaneChannel::red, VelvaneChannel::blue, true,
         "performSyncTool resyncEveryone Red"},
    };
    for (const auto& c : cases) {
        // The focus and the monitor belong to different state groups, so each case needs two
        // publications before the tool is run.
        publish(StateGroup::party, [&](HostPublishedState& s) { s.party.focusedChannel = c.focused; });
        publish(StateGroup::channels, [&](HostPublishedState& s) {
            s.channels.monitorChannel = c.monitor;
            s.channels.hearWhatCrowdHears = c.monitorOn;
        });
        commands_.calls.clear();
        // The result says whether diagnostics were copied, not whether anything ran: resyncing
        // returns false although its call is recorded.
        EXPECT_FALSE(detailsRow().performSyncTool(QStringLiteral("resyncEveryone"))) << c.what;
        EXPECT_EQ(commands_.calls, std::vector<std::string>{c.call}) << c.what;
    }
    commands_.calls.clear();
    EXPECT_TRUE(detailsRow().performSyncTool(QStringLiteral("copyDiagnostics")));
    // Only the exact case names run; anything else calls nothing.
    EXPECT_FALSE(detailsRow().performSyncTool(QStringLiteral("CopyDiagnostics")));
    EXPECT_FALSE(detailsRow().performSyncTool(QString()));
    // The last case's focus is still published, so the copy goes out for Red. The two names that
    // were not recognised left no call behind.
    EXPECT_EQ(commands_.calls, std::vector<std::string>{"performSyncTool copyDiagnostics Red"});
}

// A kick goes by who sits in the seats at that moment, not by the published list, so a stale list
// cannot remove a DJ who no longer holds the channel.
TEST_F(DetailsRowModelTest, KickRemovesOnlyTheDJHoldingTheChannelNow) {
    publish(StateGroup::djs, [](HostPublishedState& s) { fillMonitorAndDJs(s, platform::WallTime{}); });
    const auto nova = source_.state().djs.remoteDJs.at(1);
    // The seats exist but are empty, while the published state still lists a DJ on channel 2.
    commands_.seats.emplace();
    detailsRow().kickDJ(2);
    EXPECT_TRUE(commands_.calls.empty()) << "the seats hold nobody: the published lane is stale";
    commands_.seats = seatedDJs(source_.state());
    detailsRow().kickDJ(2);
    // Channel 7 does not exist, so it adds no call; the only removal recorded is the DJ on channel
    // 2.
    detailsRow().kickDJ(7);
    EXPECT_EQ(commands_.calls, std::vector<std::string>{"removeDJ " + nova.id.upperText()});
}

// Channel numbers 0, 1 and 2 stand for Red, Green and Blue. Of the eleven operations the three
// with a number outside that range or an unreadable id are dropped without a call.
TEST_F(DetailsRowModelTest, OperationsTakeChannelNumbersAndIdTexts) {
    const auto id = guestNumbered(7, {}).id;
    const QString text = QString::fromStdString(id.upperText());
    detailsRow().toggleMonitor(0);
    detailsRow().toggleMonitorMute(1);
    detailsRow().toggleMonitorSolo(2);
    detailsRow().toggleMonitor(-1);
    detailsRow().approveDJ(text, 2);
    detailsRow().approveDJ(text, 3);
    detailsRow().approveDJ(QStringLiteral("not an id"), 0);
    detailsRow().denyDJ(text);
    detailsRow().approveChannelRequest(text);
    detailsRow().dismissChannelRequest(text);
    detailsRow().takeChannelBack(1);
    const std::string idText = id.upperText();
    // The whole list is compared, so a call that should have been dropped, or one out of order,
    // fails the test.
    EXPECT_EQ(commands_.calls, (std::vector<std::string>{"toggleMonitor Red", "toggleMonitorMute Green",
                                                         "toggleMonitorSolo Blue", "approveDJ " + idText + " Blue",
                                                         "denyDJ " + idText, "approveChannelRequest " + idText,
                                                         "dismissChannelRequest " + idText, "takeChannelBack Green"}));
}

}  // namespace
}  // namespace velvane::testing
