// The details pane's and the superlatives' models over fixtures: a guest row names exactly the
// cells whose texts changed, the table never resets, and the superlatives are computed only
// while the sheet is shown.
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "ui/helpers/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace velvane::testing {
namespace {

using app::GuestTableRows;
using engine::GuestInfo;
using engine::HostPublishedState;
using engine::StateGroup;

// Each edit is made on a fresh copy of the same base guest, so a difference comes from that edit
// alone. The test works out which roles read differently through data() and requires
// changedRoles() to name at least those. The check runs one way only: a round trip moving from 10
// to 11 ms may name a cell whose text stayed the same.
TEST(GuestTableRows, ChangedRolesAreTheCellsWhoseTextsDiffer) {
    GuestInfo base = guestNumbered(1, "Mia");
    // The base holds a channel, a route and a non-zero expected count, so the edits that clear
    // them really change something. With 200 packets expected, the loss edit's 30 lost packets
    // come to 15 percent.
    base.channel = protocol::VelvaneChannel::red;
    base.packetsExpected = 200;
    base.rttNs = 10'000'000;
    base.headphoneRoute = "AirPods";
    const std::pair<const char*, std::function<void(GuestInfo&)>> edits[] = {
        {"name", [](GuestInfo& g) { g.name = "Theo"; }},
        {"placeholder name", [](GuestInfo& g) { g.name = " iPhone "; }},
        {"version", [](GuestInfo& g) { g.appVersion = "2.1"; }},
        {"build",
         [](GuestInfo& g) {
             // The version is set along with the build because both end up in one line, 2.1 and 40
             // reading as 2.1.40.
             g.appVersion = "2.1";
             g.appBuild = "40";
         }},
        {"channel", [](GuestInfo& g) { g.channel.reset(); }},
        {"offset", [](GuestInfo& g) { g.offsetNs = -1'234'567; }},
        {"round trip", [](GuestInfo& g) { g.rttNs = 80'000'000; }},
        {"round trip within the grade", [](GuestInfo& g) { g.rttNs = 11'000'000; }},
        {"loss", [](GuestInfo& g) { g.packetsLost = 30; }},
        {"nothing expected", [](GuestInfo& g) { g.packetsExpected = 0; }},
        {"buffer", [](GuestInfo& g) { g.bufferMs = 90; }},
        {"headphone delay", [](GuestInfo& g) { g.headphoneDelayMs = 12.5; }},
        {"no route", [](GuestInfo& g) { g.headphoneRoute.clear(); }},
        {"counters",
         [](GuestInfo& g) {
             g.framesPlayed = 10;
             g.renderStalls = 1;
         }},
        {"unshown figure", [](GuestInfo& g) { g.maxAbsErrorMs = 9; }},
    };
    // The roles come from the table itself, so a role added later is compared here without a
    // change to this test.
    const auto roles = GuestTableRows::roleNames().keys();
    for (const auto& [what, edit] : edits) {
        GuestInfo changed = base;
        edit(changed);
        QList<int> differing;
        for (const int role : roles) {
            if (GuestTableRows::data(base, role) != GuestTableRows::data(changed, role)) differing.push_back(role);
        }
        std::sort(differing.begin(), differing.end());
        QList<int> named = GuestTableRows::changedRoles(base, changed);
        std::sort(named.begin(), named.end());
        // Every cell whose text changed is named (a cell whose figure moved within the same
        // text may be named too); a figure the table does not show names nothing.
        for (const int role : differing) EXPECT_TRUE(named.contains(role)) << what << " role " << role;
        // The label is a plain char pointer, so comparing it directly would compare addresses; the
        // view compares the characters.
        if (std::string_view(what) == "unshown figure") {
            EXPECT_TRUE(named.isEmpty());
        }
    }
}

// Fills the table with fifty guests, then changes one figure of one guest and expects a single
// dataChanged for that row with just the roles it affects.
TEST(DetailsPaneModel, TheGuestTableUpdatesInPlace) {
    qtTestApp();
    app::QtMainThread main;
    HostStateFixture state;
    RecordingHostCommands commands;
    app::HostModel model(main, state, commands);
    auto* table = model.detailsPane()->guests();
    state.publish(StateGroup::guests, [](HostPublishedState& s) {
        for (std::uint32_t i = 0; i < 50; ++i) s.guests.guests.push_back(guestNumbered(i, "G"));
    });
    // A publication reaches the model in a later turn of the main thread, so every check on the
    // table comes after a turn has run.
    runOneTurn();
    ASSERT_EQ(table->rowCount(), 50);
    // The spies are attached after the first fill, so its row signals do not count towards the
    // update under test.
    QSignalSpy reset(table, &QAbstractItemModel::modelReset);
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    state.publish(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests[7].rttNs = 5'000'000; });
    runOneTurn();
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 7);
    // The third argument of dataChanged is the role list. The round trip feeds both its own cell
    // and the link grade, and the comparison also fixes their order.
    EXPECT_EQ(qvariant_cast<QList<int>>(changed.at(0).at(2)), (QList<int>{GuestTableRows::rtt, GuestTableRows::link}));
}

// Counts contentChanged as the sign of a computation: 0 while the sheet is hidden, 1 once it
// shows, still 1 after an unrelated party change and 2 after a guest change.
TEST(SuperlativesModel, ComputedOnlyWhileShownAndWhenGuestsChange) {
    qtTestApp();
    app::QtMainThread main;
    HostStateFixture state;
    RecordingHostCommands commands;
    commands.superlatives = everySuperlative();
    app::HostModel model(main, state, commands);
    auto* sheet = model.superlatives();
    QSignalSpy content(sheet, &app::HostSuperlativesModel::contentChanged);
    state.publish(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests = {guestNumbered(1, "Mia")}; });
    runOneTurn();
    EXPECT_EQ(content.count(), 0);
    EXPECT_TRUE(sheet->isEmpty());
    // The phase and the flag go out in one publication, so the model meets both in the same turn.
    // The guest published earlier must already be counted then.
    state.publish(StateGroup::party, [](HostPublishedState& s) {
        s.party.partyPhase = engine::HostPartyPhase::live;
        s.party.showSuperlatives = true;
    });
    runOneTurn();
    EXPECT_EQ(content.count(), 1);
    EXPECT_FALSE(sheet->isEmpty());
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("1 in \u00B7 waiting on lobby stats"));
    EXPECT_EQ(sheet->heroes()->rowCount(), 2);
    // The awards fill rows of two, two and one, which makes three.
    EXPECT_EQ(sheet->awardRows().size(), 3);
    // Other party changes do not compute again; a guest change does.
    state.publish(StateGroup::party, [](HostPublishedState& s) { s.party.peakListeners = 3; });
    runOneTurn();
    EXPECT_EQ(content.count(), 1);
    // Even a default summary counts as checked in, so the subtitle turns from guests waiting to
    // guests with stats.
    state.publish(StateGroup::guests,
                  [](HostPublishedState& s) { s.guests.guests[0].gameStats = protocol::MiniGameStatsSummary{}; });
    runOneTurn();
    EXPECT_EQ(content.count(), 2);
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("1 guest checked in"));
    sheet->dismiss();
    // Dismissing goes out as a command to the engine; the test looks at the recorded call, not at
    // the published flag.
    EXPECT_EQ(commands.calls.back(), "setShowSuperlatives false");
}

// The missing flag is remembered between checks of the disk. A file deleted in the meantime still
// reads as present until the track list changes or the window shows.
TEST(SettingsModel, MissingFilesAreCheckedWhenTheListChangesAndWhenTheWindowShows) {
    qtTestApp();
    app::QtMainThread main;
    HostStateFixture state;
    RecordingHostCommands commands;
    app::HostModel model(main, state, commands);
    auto* tracks = model.settings()->testTracks();
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("Alpha.mp3"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    state.publish(StateGroup::party, [&](HostPublishedState& s) {
        // The numbered guest only lends its fixed id to the track.
        s.party.testTracks = {{guestNumbered(1, {}).id, file.toStdString(), "Alpha"}};
    });
    runOneTurn();
    const auto missing = [&] { return tracks->data(tracks->index(0), app::TestTrackRows::missing).toBool(); };
    ASSERT_EQ(tracks->rowCount(), 1);
    EXPECT_FALSE(missing());
    QFile::remove(file);
    // This publication is in the tracks' own group but leaves the list as it was, so the deleted
    // file must not be noticed yet.
    state.publish(StateGroup::party, [](HostPublishedState& s) { s.party.peakListeners = 2; });
    runOneTurn();
    EXPECT_FALSE(missing());
    (void)model.settings()->loadDefaultPartyName();
    // Loading the default party name is the call that goes with the window showing, and it checks
    // the files again.
    EXPECT_TRUE(missing());
}

}  // namespace
}  // namespace velvane::testing
