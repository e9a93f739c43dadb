// The window models over fixtures: which NOTIFYs a publication gives, the folding of one turn's
// publications, the keyed lists' row signals, the operations, and the owning-thread check.
#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/row_signals.h"
#include "ui/helpers/qt_test_app.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "app/dj_page/dj_page_model.h"
#include "engine/guest_grades.h"
#include "viewmodel/display_text.h"

#include <QAbstractItemModelTester>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>

namespace velvane::testing {
namespace {

using app::HostModel;
using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;

// A spy on every NOTIFY signal of an object; emitted() names the properties whose signal fired
// and how often.
class NotifySpies {
public:
    // Starts at propertyOffset(), so properties inherited from a base class, such as objectName,
    // get no spy. A spy counts from its construction on, so whatever the object emitted earlier is
    // not seen.
    explicit NotifySpies(QObject& object) {
        const QMetaObject* meta = object.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.hasNotifySignal()) continue;
            // The spies are keyed by property, not by signal: two properties sharing one NOTIFY
            // would both be counted when it fires. QSignalSpy is a QObject and cannot be copied or
            // moved, so the map holds it by pointer.
            spies_.emplace(property.name(), std::make_unique<QSignalSpy>(&object, property.notifySignal()));
        }
    }
    // Silent properties are left out, so comparing the whole map with an expected one also proves
    // that no other property fired, and an empty map means nothing fired.
    [[nodiscard]] std::map<std::string, int> emitted() const {
        std::map<std::string, int> counts;
        for (const auto& [name, spy] : spies_) {
            if (spy->count() > 0) counts[name] = static_cast<int>(spy->count());
        }
        return counts;
    }
    void clear() {
        for (auto& [name, spy] : spies_) spy->clear();
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

// The model takes the queue, the state source and the recording commands by name from this
// fixture. They are declared before model_, so they are destroyed after it and outlive it in each
// test.
class HostModelTest : public ::testing::Test {
protected:
    HostModelTest() { qtTestApp(); }

    // Builds the model on the first call and returns the same one afterwards. A test can therefore
    // publish state first and let the model start from it, or call this first so that later
    // publications count as changes.
    HostModel& model() {
        if (!model_) model_ = std::make_unique<HostModel>(main_, source_, commands_);
        return *model_;
    }

    app::QtMainThread main_;
    HostStateFixture source_;
    RecordingHostCommands commands_;
    std::unique_ptr<HostModel> model_;
};

// --- NOTIFYs ---

struct PublicationCase {
    const char* what;
    StateGroup group;
    // A plain function pointer, so an edit cannot capture anything; it works only on the state
    // handed to it.
    void (*edit)(HostPublishedState&);
    // The complete expected result: a property missing here must stay silent, and one listed must
    // fire exactly that many times.
    std::map<std::string, int> notified;
};

// The cases share one model and one source, and each edit stays in the state for those after it.
// Their order matters: the drifting guest edits the guest the lobby case added, and the checks
// after the loop read what all the edits left behind.
TEST_F(HostModelTest, APublicationEmitsOnlyTheNotifiesOfValuesThatChangedOnce) {
    const std::vector<PublicationCase> cases{
        {"status text",
         StateGroup::status,
         [](HostPublishedState& s) { s.status.status = "Live"; },
         {{"statusTexts", 1}}},
        {"status published unchanged", StateGroup::status, [](HostPublishedState&) {}, {}},
        {"error with a control character",
         StateGroup::status,
         [](HostPublishedState& s) { s.status.lastError = "Failed\x07"; },
         {{"statusTexts", 1}}},
        {"focused channel",
         StateGroup::party,
         [](HostPublishedState& s) { s.party.focusedChannel = VelvaneChannel::green; },
         {{"party", 1}}},
        {"a field no property shows",
         StateGroup::party,
         [](HostPublishedState& s) { s.party.queueSnapshot = hostileCrowdQueue(); },
         {}},
        {"monitor on: the heard channel and the strip follow",
         StateGroup::channels,
         [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = true; },
         {{"channelState", 1}}},
        {"a guest in the lobby",
         StateGroup::guests,
         [](HostPublishedState& s) { s.guests.guests.push_back(guestNumbered(1, "Ann")); },
         // A guest's protocol is 1 until its hello says otherwise: older than the window's 2.
         {{"guestSummary", 1}, {"dashboard", 1}}},
        {"a drifting guest on a channel",
         StateGroup::guests,
         [](HostPublishedState& s) {
             // Needs the guest pushed by the case before; on an empty list front() would be
             // undefined behaviour.
             auto& guest = s.guests.guests.front();
             guest.channel = VelvaneChannel::red;
             guest.driftCorrections = 2;
         },
         {{"guestSummary", 1}, {"dashboard", 1}}},
        {"a swap waiting",
         StateGroup::djs,
         [](HostPublishedState& s) {
             s.djs.pendingDJSwap = dj::DJSwapProposal{{}, "Mo", VelvaneChannel::red, {}, "Ida", VelvaneChannel::blue};
         },
         {{"djSwap", 1}}},
        {"a weak link: the chip's text and dot",
         StateGroup::status,
         [](HostPublishedState& s) { s.status.networkStatus.quality = network::GuestSignalQuality::weak; },
         {{"statusTexts", 1}, {"network", 1}}},
        {"a far side on another subnet",
         StateGroup::status,
         [](HostPublishedState& s) { s.status.networkStatus.differentSubnet = true; },
         {{"network", 1}}},
        {"a party event",
         StateGroup::logs,
         [](HostPublishedState& s) { s.logs.partyEvents.push_back({}); },
         {{"logs", 1}}},
    };
    // Calling model() here builds it before the first publication, so its starting values are the
    // baseline that the first case is compared with.
    NotifySpies spies(model());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spies.clear();
        source_.publish(c.group, c.edit);
        // A publication alone must emit nothing; the comparison and the NOTIFYs wait for the turn
        // that runOneTurn() runs.
        EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{})) << "nothing before the turn ends";
        runOneTurn();
        EXPECT_EQ(spies.emitted(), c.notified);
    }
    // The bell character 0x07 arrives as U+FFFD, whose UTF-8 bytes are EF BF BD: a control
    // character is replaced, not dropped, so the text keeps its length.
    EXPECT_EQ(model().statusTexts().lastError, QString::fromUtf8("Failed\xEF\xBF\xBD"));
    // Channels reach the window as plain integers: green is 1 here, and red is 0 and blue 2
    // elsewhere in these tests.
    EXPECT_EQ(model().party().focusedChannel, 1);
    EXPECT_EQ(model().network().networkQuality, "weak");
    EXPECT_TRUE(model().network().differentSubnet);
    EXPECT_EQ(model().network().retryingCopy, "");
    EXPECT_EQ(model().guestSummary().overallSyncQuality, "Poor");  // the only guest on a channel drifts
    // Each name stands between U+2068 and U+2069, a directional isolate, so a name's writing
    // direction cannot reorder the sentence around it. The names and channels pair up in order: Mo
    // with Red, Ida with Blue.
    EXPECT_EQ(
        model().djSwap().pendingDJSwapPrompt,
        QString::fromUtf8("Swap \xE2\x81\xA8Mo\xE2\x81\xA9 and \xE2\x81\xA8Ida\xE2\x81\xA9 between Red and Blue?"));
}

// The join code depends on two groups: the port (party) and this machine's address (status).
TEST_F(HostModelTest, JoinCodeFollowsThePortAndTheAddressFromEitherGroup) {
    NotifySpies spies(model());
    // With a port but no address there is no code to show. The party property still fires, once,
    // because it carries the port too.
    source_.publish(StateGroup::party, [](HostPublishedState& s) { s.party.port = 50000; });
    runOneTurn();
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{{"party", 1}}));
    EXPECT_EQ(model().party().joinCode, "");

    spies.clear();
    source_.publish(StateGroup::status,
                    [](HostPublishedState& s) { s.status.networkStatus.localIPv4 = "192.168.1.20"; });
    runOneTurn();
    // The address is published in the status group, yet party fires as well, since the join code
    // and payload are part of that property. A model that refreshed only the published group's own
    // property would leave the old code on screen.
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{{"statusTexts", 1}, {"party", 1}}));
    // The dereference relies on the address and the port both being published by now.
    EXPECT_EQ(model().party().joinCode, QString::fromStdString(*engine::joinCode(source_.state())));
    EXPECT_EQ(model().party().joinPayload, "velvane://192.168.1.20:50000");
}

// Makes a hundred publications, fifty in each of two groups and interleaved, before the turn is
// run. Folding has to work across groups as well as within one.
TEST_F(HostModelTest, FiftyPublicationsInOneTurnGiveOneUpdate) {
    NotifySpies spies(model());
    RowSignals rows(*model().guests());
    for (std::uint32_t i = 0; i < 50; ++i) {
        // The edit captures i by reference, which holds only because the source applies it during
        // the call; the final "step 49" depends on each edit seeing its own i.
        source_.publish(StateGroup::status,
                        [&](HostPublishedState& s) { s.status.status = "step " + std::to_string(i); });
        source_.publish(StateGroup::guests, [&](HostPublishedState& s) {
            s.guests.guests.push_back(guestNumbered(i, "G" + std::to_string(i)));
        });
    }
    EXPECT_EQ(rows.inserted.count(), 0);
    runOneTurn();
    // The dashboard fires because it carries the guest count. Each of the three properties fires
    // once, however many of the hundred publications touched it.
    const std::map<std::string, int> once{{"statusTexts", 1}, {"guestSummary", 1}, {"dashboard", 1}};
    EXPECT_EQ(spies.emitted(), once);
    EXPECT_EQ(model().statusTexts().status, "step 49");
    EXPECT_EQ(model().guestSummary().lobbyGuestCount, 50);
    ASSERT_EQ(rows.inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last. Rows 0 to 49 arrive as one run, so
    // fifty new guests cost the view one insertion and not fifty.
    EXPECT_EQ(rows.inserted.front().at(1).toInt(), 0);
    EXPECT_EQ(rows.inserted.front().at(2).toInt(), 49);

    runOneTurn();  // nothing left over for a second update
    // The spies were not cleared after the first turn, so equal counts mean that the second turn
    // emitted nothing.
    EXPECT_EQ(spies.emitted(), once);
}

// Destroys the model between a publication and the turn that would handle it. The model must stop
// observing the source on destruction, and the update already queued must not reach the dead
// object.
TEST_F(HostModelTest, AModelGoneBeforeItsTurnLeavesNothingBehind) {
    // Called only to build the model; construction is what registers the observer counted next.
    model();
    EXPECT_EQ(source_.observerCount(), 1u);
    source_.publish(StateGroup::status, [](HostPublishedState& s) { s.status.status = "x"; });
    model_.reset();
    EXPECT_EQ(source_.observerCount(), 0u);
    runOneTurn();  // the posted update finds no model and does nothing
}

// --- Operations ---

TEST_F(HostModelTest, EachInvokableCallsItsOneOperation) {
    auto& m = model();
    // Calls by name through the meta-object, as QML does, so a method that is not invokable or
    // takes other argument types fails here. The direct connection runs it before returning, which
    // keeps the recorded order. A failed assertion leaves only this lambda, and the remaining
    // calls still run.
    const auto call = [&](const char* method, auto... args) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&m, method, Qt::DirectConnection, args...)) << method;
    };
    call("prepare");
    // Channel numbers are turned into channels on the way: 1 becomes green, while -1 and 7 name no
    // channel and both become none instead of failing.
    call("setFocusedChannel", Q_ARG(int, 1));
    call("setFocusedChannel", Q_ARG(int, -1));
    call("setFocusedChannel", Q_ARG(int, 7));
    call("setShowSuperlatives", Q_ARG(bool, true));
    call("newParty");
    call("republishBonjour");
    call("recheckScreenCapturePermission");
    call("setDraftPartyName", Q_ARG(QString, QString::fromUtf8("Roof \xF0\x9F\x8E\x89")));
    // A null QString is passed on as empty text, so the draft name can be cleared; the recorded
    // call ends right after the space.
    call("setDraftPartyName", Q_ARG(QString, QString()));
    call("startParty");
    call("confirmDJSwap");
    call("cancelDJSwap");
    EXPECT_EQ(commands_.calls,
              (std::vector<std::string>{"prepare", "setFocusedChannel Green", "setFocusedChannel none",
                                        "setFocusedChannel none", "setShowSuperlatives true", "newParty",
                                        "republishBonjour", "recheckScreenCapturePermission",
                                        "setDraftPartyName Roof \xF0\x9F\x8E\x89", "setDraftPartyName ",
                                        "startParty", "confirmDJSwap", "cancelDJSwap"}));
}

// The end card's line: the published roster and peak, and the party's age read at the call.
TEST_F(HostModelTest, EndPartyLineReadsTheRosterThePeakAndTheClockAtTheCall) {
    source_.elapsed = 95;
    source_.publish(StateGroup::guests, [](HostPublishedState& s) {
        // All three guests have the same name and differ only by number, so the count of 3 shows
        // that guests are not merged by name.
        for (std::uint32_t i = 0; i < 3; ++i) s.guests.guests.push_back(guestNumbered(i, "G"));
    });
    source_.publish(StateGroup::party, [](HostPublishedState& s) { s.party.peakListeners = 7; });
    runOneTurn();
    EXPECT_EQ(model().dashboard().guestCount, 3);
    // 95 seconds is 60 + 35, shown as 1 min 35 s. The peak of 7 is a published value of its own
    // and may exceed the 3 guests present.
    EXPECT_EQ(model().endPartyLine(), QString::fromUtf8("3 in now \xC2\xB7 peak 7 \xC2\xB7 1 min 35 s"));
    // 3660 seconds is 3600 + 60, shown as 1 hr 1 min. Neither a publication nor a turn happens in
    // between, so an age cached at the last update would fail here.
    source_.elapsed = 3660;  // no publication: the clock alone moved
    EXPECT_DOUBLE_EQ(model().partyElapsed(), 3660);
    EXPECT_EQ(model().endPartyLine(), QString::fromUtf8("3 in now \xC2\xB7 peak 7 \xC2\xB7 1 hr 1 min"));
}

TEST_F(HostModelTest, TheSwapDialogIsPresentedWhileASwapWaitsAndTitledSwapOtherwise) {
    // With no proposal waiting the title falls back to the bare word, so the dialog has a title
    // even while it is not shown.
    EXPECT_FALSE(model().djSwap().djSwapPending);
    EXPECT_EQ(model().djSwap().djSwapTitle, "Swap");
    source_.publish(StateGroup::djs, [](HostPublishedState& s) {
        s.djs.pendingDJSwap = dj::DJSwapProposal{{}, "Ana", VelvaneChannel::red, {}, "Ben", VelvaneChannel::blue};
    });
    runOneTurn();
    EXPECT_TRUE(model().djSwap().djSwapPending);
    // The literal is split before Ana and Ben because a hex escape takes in every hex digit that
    // follows, and A and B are hex digits: written together, \xA8Ana would be read as a longer
    // escape.
    EXPECT_EQ(model().djSwap().djSwapTitle,
              QString::fromUtf8("Swap \xE2\x81\xA8" "Ana\xE2\x81\xA9 and \xE2\x81\xA8" "Ben\xE2\x81\xA9 between Red and Blue?"));
    // Taking the proposal away must both close the dialog and bring the plain title back, leaving
    // no names from the old swap.
    source_.publish(StateGroup::djs, [](HostPublishedState& s) { s.djs.pendingDJSwap.reset(); });
    runOneTurn();
    EXPECT_FALSE(model().djSwap().djSwapPending);
    EXPECT_EQ(model().djSwap().djSwapTitle, "Swap");
}

using HostModelDeathTest = HostModelTest;

// Tries one entry of each kind: an operation, a property read and a row count on a list. Reads are
// checked as strictly as operations.
TEST_F(HostModelDeathTest, AnyEntryFromAnotherThreadStopsTheProgram) {
    // In the threadsafe style the child process starts the test program afresh and runs this test
    // up to the death statement, instead of forking in a process that may already have other
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<const char*, std::function<void(HostModel&)>>> entries{
        {"operation", [](HostModel& m) { m.prepare(); }},
        {"property", [](HostModel& m) { (void)m.statusTexts().status; }},
        {"list row", [](HostModel& m) { (void)m.guests()->rowCount(); }},
    };
    for (const auto& [what, entry] : entries) {
        SCOPED_TRACE(what);
        // The statement runs only in the child process. There the model is built on the test's own
        // thread and only the entry itself runs on the second one, so the failure comes from the
        // entry and not from construction.
        EXPECT_DEATH(
            {
                auto& m = model();
                std::thread([&] { entry(m); }).join();
            },
            "must run on queue com.corvant.velvane.main");
    }
    model().prepare();  // on the GUI thread it runs
    // One call is recorded: the prepare() of the death case ran in the child process and could not
    // touch this process's recorder.
    EXPECT_EQ(commands_.calls, (std::vector<std::string>{"prepare"}));
}

// --- Keyed lists ---

struct Row {
    int id = 0;
    int value = 0;
    std::string label;
    friend bool operator==(const Row&, const Row&) = default;
};

// The description KeyedListModel is instantiated with: the item and key types, how to take the key
// from a row, and the roles with their values. The key alone decides which row is which between
// two updates.
struct TestRows {
    using Item = Row;
    using Key = int;
    // Starts above Qt::UserRole so that these roles do not collide with Qt's own, such as
    // Qt::DisplayRole.
    enum Role { idRole = Qt::UserRole + 1, valueRole, labelRole };
    static Key key(const Item& row) { return row.id; }
    static QHash<int, QByteArray> roleNames() { return {{idRole, "id"}, {valueRole, "value"}, {labelRole, "label"}}; }
    static QVariant data(const Item& row, int role) {
        switch (role) {
            case idRole: return row.id;
            case valueRole: return row.value;
            case labelRole: return QString::fromStdString(row.label);
            // An unknown role gives an invalid QVariant. QAbstractItemModelTester also asks for
            // standard roles, and no value is an acceptable answer to those.
            default: return {};
        }
    }
};

// Each row is derived from its id alone, for example 3 gives {3, 30, "row 3"}. A row present both
// before and after an update is therefore identical, which is why the reorder test expects no
// change signal.
std::vector<Row> rowsOf(const std::vector<int>& ids) {
    std::vector<Row> rows;
    for (int id : ids) rows.push_back({id, id * 10, "row " + std::to_string(id)});
    return rows;
}

std::vector<int> idsOf(const QAbstractItemModel& model) {
    std::vector<int> ids;
    for (int row = 0; row < model.rowCount(); ++row) ids.push_back(model.index(row, 0).data(TestRows::idRole).toInt());
    return ids;
}

struct ReorderCase {
    const char* what;
    std::vector<int> before, after;
    // These count signals, not rows. Going from 1 2 3 4 5 6 to 7 8 1 2 5 6 9, the pair 7 8 is one
    // insertion and 9 another, and the pair 3 4 is one removal.
    int moves, inserts, removes;
};

// The moves must be as few as the new order allows. Reversing five rows leaves one in place and
// moves four. From 1 2 3 4 to 4 9 1 3, row 2 is removed, 4 moves to the front and 9 is inserted:
// one signal of each kind.
TEST(KeyedListModel, AReorderedListGivesMovesAndRowsKeepTheirIdentity) {
    qtTestApp();
    app::QtMainThread main;
    const std::vector<ReorderCase> cases{
        {"neighbours swap", {1, 2, 3, 4}, {2, 1, 3, 4}, 1, 0, 0},
        {"first goes last", {1, 2, 3, 4}, {2, 3, 4, 1}, 1, 0, 0},
        {"last goes first", {1, 2, 3, 4}, {4, 1, 2, 3}, 1, 0, 0},
        {"reversed", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, 4, 0, 0},
        {"moved, added and removed at once", {1, 2, 3, 4}, {4, 9, 1, 3}, 1, 1, 1},
        {"runs added and removed", {1, 2, 3, 4, 5, 6}, {7, 8, 1, 2, 5, 6, 9}, 0, 2, 1},
        {"emptied", {1, 2, 3}, {}, 0, 0, 1},
        {"same order", {1, 2, 3}, {1, 2, 3}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewmodel::KeyedListModel<TestRows> model(main);
        // Watches the model's signals and indexes for the whole case and aborts at the first
        // inconsistency, such as a row count that does not match the announced insertions.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.update(rowsOf(c.before));
        std::map<int, QPersistentModelIndex> held;
        // Persistent indexes are taken while the rows still stand in the order of c.before, so row
        // n holds the nth id. Qt moves or invalidates them according to the signals the model
        // gives.
        for (int row = 0; row < model.rowCount(); ++row) held[c.before[row]] = QPersistentModelIndex(model.index(row));

        // Attached after the first fill, so only the signals of the second update are counted. The
        // list model applies update() at once; no turn has to run.
        RowSignals rows(model);
        model.update(rowsOf(c.after));
        EXPECT_EQ(idsOf(model), c.after);
        EXPECT_EQ(rows.moved.count(), c.moves);
        EXPECT_EQ(rows.inserted.count(), c.inserts);
        EXPECT_EQ(rows.removed.count(), c.removes);
        EXPECT_EQ(rows.changed.count(), 0);
        // A reset or a layout change could also produce the right final order, but a view would
        // then lose track of which row went where.
        EXPECT_EQ(rows.reset.count() + rows.layout.count(), 0);
        // A row that stays is the same row: an index held on it follows it to its new place.
        for (const auto& [id, index] : held) {
            const auto at = std::find(c.after.begin(), c.after.end(), id);
            if (at == c.after.end()) {
                // A removed row has to invalidate the indexes held on it, or they would silently
                // point at whichever row took its place.
                EXPECT_FALSE(index.isValid()) << id;
            } else {
                EXPECT_EQ(index.row(), at - c.after.begin()) << id;
            }
        }
    }
}

// Among rows with equal keys the first wins within each update. In the second one {2, 5, "x"} is
// dropped because {2, 2, "b"} came earlier, so the ids read 2, 1 and the value stays 2. Without
// this rule one key would stand for two rows.
TEST(KeyedListModel, RepeatedKeysKeepTheirFirstRow) {
    qtTestApp();
    app::QtMainThread main;
    viewmodel::KeyedListModel<TestRows> model(main);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.update({{1, 1, "a"}, {2, 2, "b"}, {1, 3, "c"}});
    model.update({{2, 2, "b"}, {2, 5, "x"}, {1, 1, "a"}});
    EXPECT_EQ(idsOf(model), (std::vector<int>{2, 1}));
    EXPECT_EQ(model.index(0).data(TestRows::valueRole).toInt(), 2);
}

TEST_F(HostModelTest, OneChangedGuestOfTenThousandGivesOneDataChangedOfItsRoles) {
    // Published before the model exists: the model fills its list from the source's current state
    // when it is built, so all the rows are there without a turn.
    source_.publish(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests = hostileGuests(); });
    auto& guests = *model().guests();
    ASSERT_EQ(guests.rowCount(), 10'000);
    QAbstractItemModelTester tester(&guests, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals rows(guests);
    NotifySpies spies(model());

    // 42,000,000 ns is 42 ms, and the row shows it in milliseconds.
    source_.publish(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests[5000].rttNs = 42'000'000; });
    runOneTurn();
    ASSERT_EQ(rows.changed.count(), 1);
    const auto args = rows.changed.front();
    // The first two arguments of dataChanged are the top-left and bottom-right indexes. Both must
    // be row 5000, so the view refreshes one row out of ten thousand, and the third argument
    // limits that to one role.
    EXPECT_EQ(args.at(0).toModelIndex().row(), 5000);
    EXPECT_EQ(args.at(1).toModelIndex().row(), 5000);
    EXPECT_EQ(args.at(2).value<QList<int>>(), QList<int>{app::GuestRows::rttMs});
    EXPECT_EQ(rows.inserted.count() + rows.removed.count() + rows.moved.count() + rows.reset.count(), 0);
    // No property shows a single guest's round trip, so the change stays inside the list.
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{}));
    EXPECT_EQ(guests.index(5000).data(app::GuestRows::rttMs).toDouble(), 42.0);
}

TEST_F(HostModelTest, ChannelCardsChangeByTheRolesThatChanged) {
    auto& channels = *model().channels();
    ASSERT_EQ(channels.rowCount(), 3);
    QAbstractItemModelTester tester(&channels, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals rows(channels);
    NotifySpies spies(model());
    // One publication changes two cards in different ways: green gets a caption and the channel at
    // position 0 starts streaming. Each must give its own signal with its own role, not one signal
    // spanning both rows.
    source_.publish(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.channelCaptions[VelvaneChannel::green] = "Late\x01set";
        s.channels.channels[0].isStreaming = true;
    });
    runOneTurn();
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{}));
    ASSERT_EQ(rows.changed.count(), 2);
    // The signals come in row order, red before green, although the edit touched green first.
    EXPECT_EQ(rows.changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(rows.changed.at(0).at(2).value<QList<int>>(), QList<int>{app::ChannelRows::isStreaming});
    EXPECT_EQ(rows.changed.at(1).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(rows.changed.at(1).at(2).value<QList<int>>(), QList<int>{app::ChannelRows::caption});
    EXPECT_EQ(channels.index(1).data(app::ChannelRows::caption).toString(), QString::fromUtf8("Late\xEF\xBF\xBDset"));
    EXPECT_EQ(rows.inserted.count() + rows.removed.count() + rows.moved.count() + rows.reset.count(), 0);
}

// The dashboard's columns follow reactions, guests, DJs and the monitor by the roles that
// changed; its bubble lists insert and remove rows by serial number. Never a reset.
TEST_F(HostModelTest, DashboardColumnsAndBubblesUpdateByRowsAndRoles) {
    auto& columns = *model().channelColumns();
    ASSERT_EQ(columns.rowCount(), 3);
    auto* redBubbles = model().bubblesOn(0);
    // Checked with ASSERT because the pointer is dereferenced just below.
    ASSERT_NE(redBubbles, nullptr);
    // An unknown channel number gives an empty list, not a null pointer, so a caller can ask for
    // the row count without a check.
    EXPECT_EQ(model().bubblesOn(7)->rowCount(), 0);
    QAbstractItemModelTester tester(&columns, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester bubbleTester(redBubbles, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals rows(columns);
    RowSignals bubbleRows(*redBubbles);

    const platform::WallTime t0{std::chrono::seconds(1'800'000'000)};
    // The same id gives an equal bubble each time, so bubble 2, published twice, stays one
    // unchanged row. Births lie one second apart and each bubble lasts 2.0.
    auto bubble = [&](std::uint64_t id) {
        extras::HostReactionBubble b;
        b.id = id;
        b.emoji = "\x01\xF0\x9F\x94\xA5";
        b.channel = VelvaneChannel::red;
        b.born = t0 + std::chrono::seconds(id);
        b.duration = 2.0;
        return b;
    };
    source_.publish(StateGroup::party, [&](HostPublishedState& s) {
        s.party.channelBubbles[VelvaneChannel::red] = {bubble(1), bubble(2)};
        s.party.reactionSummary.skipUnique[VelvaneChannel::red] = 2;
    });
    runOneTurn();
    ASSERT_EQ(redBubbles->rowCount(), 2);
    EXPECT_EQ(redBubbles->index(0).data(app::BubbleRows::emoji).toString(), QString::fromUtf8("\xEF\xBF\xBD\xF0\x9F\x94\xA5"));
    ASSERT_EQ(rows.changed.count(), 1);
    EXPECT_EQ(rows.changed.at(0).at(0).toModelIndex().row(), 0);
    // Only red's row changes, and only in the roles fed by the skip count and the bubbles; the
    // bubbles themselves live in their own list.
    EXPECT_EQ(rows.changed.at(0).at(2).value<QList<int>>(),
              (QList<int>{app::ChannelColumnRows::skipText, app::ChannelColumnRows::skipHelp,
                          app::ChannelColumnRows::bubblesUntilMs}));
    // No guest has been published yet and the total still reads 2, so it does not come from the
    // guest list alone.
    EXPECT_EQ(columns.index(0).data(app::ChannelColumnRows::skipHelp).toString(), "2 of 2 want a skip");

    // The next reaction: the engine pruned the first bubble and added a third.
    source_.publish(StateGroup::party,
                    [&](HostPublishedState& s) { s.party.channelBubbles[VelvaneChannel::red] = {bubble(2), bubble(3)}; });
    runOneTurn();
    EXPECT_EQ(bubbleRows.inserted.count(), 2);  // the first fill, then the third bubble
    // Bubble 1 leaves, bubble 2 stays and moves up to row 0 without a move signal, and bubble 3 is
    // added at row 1.
    EXPECT_EQ(bubbleRows.removed.count(), 1);
    EXPECT_EQ(redBubbles->index(1).data(app::BubbleRows::bubbleId).toDouble(), 3.0);

    // A listener joins green and a DJ takes blue: one row each, by their roles.
    rows.changed.clear();
    source_.publish(StateGroup::guests, [](HostPublishedState& s) {
        auto guest = guestNumbered(1, "Ann");
        guest.channel = VelvaneChannel::green;
        s.guests.guests = {guest};
    });
    source_.publish(StateGroup::djs, [](HostPublishedState& s) {
        dj::RemoteDJInfo info;
        // The name begins with U+202E, a right-to-left override. It is kept in the text, but the
        // isolate around the name ends its effect there, so the rest of the source line still
        // reads left to right.
        info.name = "\xE2\x80\xAE" "Mo";
        info.channel = VelvaneChannel::blue;
        s.djs.remoteDJs = {info};
    });
    runOneTurn();
    ASSERT_EQ(rows.changed.count(), 2);
    EXPECT_EQ(rows.changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(rows.changed.at(0).at(2).value<QList<int>>(),
              (QList<int>{app::ChannelColumnRows::listeners, app::ChannelColumnRows::listenersName,
                          app::ChannelColumnRows::waitingOpacity}));
    EXPECT_EQ(rows.changed.at(1).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(columns.index(2).data(app::ChannelColumnRows::sourceLine).toString(),
              QString::fromUtf8("DJ \xC2\xB7 \xE2\x81\xA8\xE2\x80\xAEMo\xE2\x81\xA9"));
    EXPECT_EQ(rows.inserted.count() + rows.removed.count() + rows.moved.count() + rows.reset.count(), 0);
    EXPECT_EQ(bubbleRows.reset.count() + bubbleRows.layout.count(), 0);
}

// Every name of 10,000 hostile guests reaches the window without a control character and
// inside an isolate of its own.
// The connection log's lines follow the log row by row: a repeat counted changes its own row,
// a new line adds one and the oldest going removes one, never a reset; each row's text is its
// line of the log's text, made safe to draw.
TEST_F(HostModelTest, ConnectionLogLinesChangeByTheLineThatChanged) {
    // 24 * 365 * 60 is 525,600 hours. Every line gets this same fixed time, so the lines differ
    // only by stage and text.
    const platform::WallTime at{std::chrono::hours(24 * 365 * 60)};
    source_.publish(StateGroup::logs, [&](HostPublishedState& s) {
        s.logs.connectionLog = {};
        s.logs.connectionLog.append(network::ConnectionLogStage::browse, "published party=\"Roof\"", at);
        s.logs.connectionLog.append(network::ConnectionLogStage::request, "received name=\"A\x01\" dj=1", at);
    });
    runOneTurn();
    auto& lines = *model().connectionLogLines();
    ASSERT_EQ(lines.rowCount(), 2);
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals rows(lines);

    source_.publish(StateGroup::logs, [&](HostPublishedState& s) {
        // The same stage and text as the last line: the log counts a repeat on that line, so the
        // list must change row 1 and insert nothing.
        s.logs.connectionLog.append(network::ConnectionLogStage::request, "received name=\"A\x01\" dj=1", at);
    });
    runOneTurn();
    ASSERT_EQ(rows.changed.count(), 1);
    EXPECT_EQ(rows.changed.front().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(rows.inserted.count() + rows.removed.count() + rows.moved.count() + rows.reset.count(), 0);
    // Compares the list with the log's text cut at its line breaks, so the two ways of showing the
    // log cannot drift apart.
    const QStringList shown = model().logs().connectionLogText.split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(lines.index(row).data(viewmodel::ConnectionLogRows::line).toString(), shown[row]);
    }
    // C3 97 is the multiplication sign, giving "×2, last". The literal is split before the 2,
    // since 2 is a hex digit and would otherwise be read into the escape.
    EXPECT_TRUE(shown[1].contains(QString::fromUtf8("\"A\xEF\xBF\xBD\" dj=1 (\xC3\x97" "2, last ")));

    source_.publish(StateGroup::logs, [&](HostPublishedState& s) {
        // The attempt number makes every text different, so none is folded into the line before
        // it.
        for (int i = 0; i < 80; ++i) {
            s.logs.connectionLog.append(network::ConnectionLogStage::retry, "attempt=" + std::to_string(i), at);
        }
    });
    runOneTurn();
    EXPECT_EQ(lines.rowCount(), 80);
    // The two earlier lines plus 80 new ones make 82, and the log keeps 80. The first two are gone
    // and the top row has id 3; counting the repeat did not use up an id.
    EXPECT_EQ(lines.index(0).data(viewmodel::ConnectionLogRows::lineId).toULongLong(), 3u);
    EXPECT_EQ(rows.reset.count(), 0);
}

// Walks each name character by character and tracks how many isolates are open. It stops at the
// first bad row instead of reporting thousands.
TEST_F(HostModelTest, HostileGuestNamesReachTheWindowSafe) {
    source_.publish(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests = hostileGuests(); });
    auto& guests = *model().guests();
    ASSERT_EQ(guests.rowCount(), 10'000);
    for (int row = 0; row < guests.rowCount(); ++row) {
        const QString name = guests.index(row).data(app::GuestRows::name).toString();
        ASSERT_TRUE(name.startsWith(QChar(0x2068)) && name.endsWith(QChar(0x2069))) << row;
        int depth = 0;
        for (qsizetype i = 0; i < name.size(); ++i) {
            const QChar c = name[i];
            ASSERT_FALSE(c.category() == QChar::Other_Control) << row;
            // U+2066 to U+2068 open an isolate and U+2069 closes the latest one.
            if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068) ++depth;
            if (c.unicode() == 0x2069) --depth;
            // The depth may reach zero only at the last character. A name with its own U+2069 in
            // the middle, such as U+2068 a U+2069 b U+2069, falls to zero at the third character
            // and fails, because b would stand outside the isolate.
            if (i + 1 < name.size()) {
                ASSERT_GT(depth, 0) << "the isolate closed early in row " << row;
            }
        }
        ASSERT_EQ(depth, 0) << row;
    }
    EXPECT_EQ(model().guestSummary().lobbyGuestCount,
              static_cast<int>(engine::lobbyGuests(source_.state().guests.guests).size()));
}

// --- DJ page ---

class DJPageModelTest : public ::testing::Test {
protected:
    DJPageModelTest() { qtTestApp(); }
    app::QtMainThread main_;
    DJStateFixture source_;
    RecordingDJCommands commands_;
    // Declared last: it is built from the three members above and destroyed before them. It exists
    // from the start of each test, so every publication here reaches a live model.
    app::DJPageModel model_{main_, source_, commands_};
};

// Phase and channel belong to one property and give one NOTIFY. The parties have none: they show
// only as row signals, with the party's name as the key.
TEST_F(DJPageModelTest, APublicationEmitsOnlyItsChangedNotifiesAndPartiesUpdateByName) {
    NotifySpies spies(model_);
    RowSignals rows(*model_.parties());
    source_.publish(dj::DJStateGroup::role, [](dj::DJEngineState& s) {
        s.phase = dj::DJPhase::requesting;
        s.channel = VelvaneChannel::blue;
    });
    source_.publish(dj::DJStateGroup::parties, [](dj::DJEngineState& s) {
        s.parties = {{"Alpha", {"10.0.0.2", 5000}}, {"Beta", {"10.0.0.3", 5000}}};
    });
    runOneTurn();
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{{"role", 1}}));
    EXPECT_EQ(model_.role().phase, "requesting");
    EXPECT_EQ(model_.role().channel, 2);
    EXPECT_EQ(rows.inserted.count(), 1);

    spies.clear();
    source_.publish(dj::DJStateGroup::parties, [](dj::DJEngineState& s) {
        // Alpha is gone, Beta keeps its name with another port, and Gamma is new. Beta must
        // therefore stay the same row and report only its endpoint, instead of being removed and
        // inserted again.
        s.parties = {{"Beta", {"10.0.0.3", 6000}}, {"Gamma", {"10.0.0.4", 5000}}};
    });
    runOneTurn();
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{}));
    EXPECT_EQ(rows.removed.count(), 1);
    // The row signals were not cleared between the turns: one insertion is the first fill of two
    // parties, the other is Gamma.
    EXPECT_EQ(rows.inserted.count(), 2);
    ASSERT_EQ(rows.changed.count(), 1);
    EXPECT_EQ(rows.changed.front().at(2).value<QList<int>>(), QList<int>{app::DJPartyRows::endpoint});
    EXPECT_EQ(model_.parties()->index(0).data(app::DJPartyRows::endpoint).toString(), "10.0.0.3:6000");
}

// The permission banner reads the engine's advice, as on the host.
// The no-party hint is three sentences on lines of their own: the line breaks stay (other
// control characters do not).
TEST_F(DJPageModelTest, TheHintKeepsItsLines) {
    source_.publish(dj::DJStateGroup::link, [](dj::DJEngineState& s) { s.connectionHint = "One.\nTwo.\x01\nThree."; });
    runOneTurn();
    // Both line breaks come through, while 0x01 becomes U+FFFD in its place.
    EXPECT_EQ(model_.link().connectionHint, QString::fromUtf8("One.\nTwo.\xEF\xBF\xBD\nThree."));
}

TEST_F(DJPageModelTest, TheBannersAdviceFollowsTheCaptureGroup) {
    NotifySpies spies(model_);
    source_.publish(dj::DJStateGroup::capture, [](dj::DJEngineState& s) {
        s.permissionMissing = true;
        s.recordingAdvice = "No sound server is running. Start PulseAudio, then try again.";
    });
    runOneTurn();
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{{"capture", 1}}));
    EXPECT_EQ(model_.capture().recordingAdvice, "No sound server is running. Start PulseAudio, then try again.");
    spies.clear();
    // Clearing the advice is a change like any other and must fire again, or the banner would keep
    // showing the old text.
    source_.publish(dj::DJStateGroup::capture, [](dj::DJEngineState& s) {
        s.permissionMissing = false;
        s.recordingAdvice.clear();
    });
    runOneTurn();
    EXPECT_EQ(spies.emitted(), (std::map<std::string, int>{{"capture", 1}}));
    EXPECT_EQ(model_.capture().recordingAdvice, "");
}

TEST_F(DJPageModelTest, StartAndStopAreItsOperations) {
    ASSERT_TRUE(QMetaObject::invokeMethod(&model_, "start", Qt::DirectConnection));
    ASSERT_TRUE(QMetaObject::invokeMethod(&model_, "stop", Qt::DirectConnection));
    EXPECT_EQ(commands_.calls, (std::vector<std::string>{"start", "stop"}));
}

using DJPageModelDeathTest = DJPageModelTest;

TEST_F(DJPageModelDeathTest, AnOperationFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Here the fixture has already built the model on the test's thread; only stop() runs on the
    // second one, and it has to die before it reaches the commands.
    EXPECT_DEATH(std::thread([&] { model_.stop(); }).join(), "must run on queue com.corvant.velvane.main");
    EXPECT_TRUE(commands_.calls.empty());
}

}  // namespace
}  // namespace velvane::testing
