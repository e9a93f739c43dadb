// The dashboard's details row, the sync tools' panel (host, DJ, and asking to confirm) and the
// monitor strip with the DJ panels, drawn offscreen: each saved as a PNG in the build's
// test-artifacts folder (screens/<name>.png), probed at the pixels that carry its look, and
// walked for accessibility.

#include "app/shell/app_controller.h"
#include "app/helpers/dashboard_document.h"
#include "app/details_row/helpers/details_row_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/scene_probes.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "panels/layout_metrics.h"
#include "panels/palette.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// A statically linked QML plugin is pulled in only when something refers to it. Without these two
// lines the linker may leave the modules out, and `import Velvane.Panels` in the documents below
// would fail at run time. The macros have to stand at global scope, outside any namespace.
Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

using namespace velvane::testing;
using velvane::engine::HostPublishedState;
using velvane::panels::Palette;
namespace layout = velvane::panels::layout;

namespace {

// The build defines the macro, and it must expand to a plain string literal, since
// `QStringLiteral` works on literals only.
const QString kArtifacts = QStringLiteral(VELVANE_TEST_ARTIFACTS_DIR);

// The sync tools' panel on the page background, with room for its confirmation.
QString syncToolsDocument(const QString& role, bool warned, bool copied, const QString& delayLine) {
    // All four values go into one `arg` call, which fills the places in a single pass, so a "%1"
    // inside a delay line would not be replaced again. The flags are pasted as bare QML words. The
    // role and the delay line land inside quotes, so a quote or backslash in them would break the
    // document. The 40 added to the panel's height is its margin of 20 above and below.
    return QStringLiteral(R"(
        import QtQuick
        import Velvane.Panels as P
        Rectangle {
            width: 480
            height: Math.max(560, panel.height + 40)
            color: "#2B2B2B"
            P.SyncToolsPanel {
                id: panel
                objectName: "panel"
                x: 20; y: 20
                role: "%1"
                warned: %2
                copied: %3
                delayLine: "%4"
            }
        })")
        .arg(role, warned ? QStringLiteral("true") : QStringLiteral("false"),
             copied ? QStringLiteral("true") : QStringLiteral("false"), delayLine);
}

// The host's seven tools by the names a screen reader is given. The DJ row in `syncTools_data`
// expects four of them: the two for the host's own listening and "Resync everyone" are left out.
const QStringList kHostTools = {QStringLiteral("Resync myself as listener"),
                                QStringLiteral("Recalculate headphone delay"),
                                QStringLiteral("Reconnect"),
                                QStringLiteral("Restart audio"),
                                QStringLiteral("Resync everyone"),
                                QStringLiteral("Switch to safe source"),
                                QStringLiteral("Copy diagnostics")};

}  // namespace

// Qt Test runs the private slots as tests, `initTestCase` once before the others, and `syncTools`
// once for each row of `syncTools_data`. The dashboard tests publish a host state first and then
// render a document bound to the host model. The sync tools' tests skip the publishing, because
// their document gets its values as text. All of them share one QML engine.
class DetailsRowScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Qt otherwise turns accessibility on only when an assistive tool asks for it, which does
        // not happen in an offscreen run, and the accessibility checks rely on it.
        QAccessible::setActive(true);
        main_ = std::make_unique<velvane::app::QtMainThread>();
        // Takes `*main_`, so the line above has to run first.
        hostModel_ = std::make_unique<velvane::app::HostModel>(*main_, hostState_, hostCommands_);
        app_ = std::make_unique<velvane::app::AppController>(nullptr);
        // Only the raw pointer is handed over, and `app_` goes on owning the controller. It has to
        // be installed before the first document loads, because the QML singletons read it.
        velvane::app::AppController::install(app_.get());
        // Lets the engine find the QML modules that are compiled into the program as resources.
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }

    // Fair sync with the badge, two weak guests (" iPhone " shown by its id, one without a
    // channel), nine emoji giving eight tiles and "+1 more", the thumbs-down outlined.
    void detailsRow() {
        publish([](HostPublishedState& s) { fillDetailsRow(s, kScreenClock); });
        const OffscreenScene scene = render(QStringLiteral("details-row"), dashboardDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        QCOMPARE(textOf(scene, QStringLiteral("syncSummary")), QStringLiteral("1 drifting"));
        // The dot is compared as an exact colour at its centre. Text has blended edges, so the
        // summary below is checked by counting pixels near a colour instead.
        QCOMPARE(hex(centreOf(scene, QStringLiteral("syncDot"))), hex(Palette::yellow().rgb()));
        // The summary in the dot's yellow, readable on the panel; the dark yellow ink is not used.
        QVERIFY2(pixelsLikeIn(scene, QStringLiteral("syncSummary"), Palette::yellow(), 30) > 20,
                 "the summary is drawn in yellow");
        QCOMPARE(pixelsLikeIn(scene, QStringLiteral("syncSummary"), Palette::yellowInk(), 30), 0);
        QCOMPARE(hex(centreOf(scene, QStringLiteral("syncToolsBadge"))), hex(Palette::yellow().rgb()));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("syncCard"))), hex(Palette::panel().rgb()));

        auto* list = findNamedItem(scene.item, QStringLiteral("weakConnectionsList"));
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 2);
        auto* phone = findNamedItem(scene.item, QStringLiteral("weakRow0"));
        auto* tess = findNamedItem(scene.item, QStringLiteral("weakRow1"));
        // The lookups below go through these pointers. They start at the row and not at the scene,
        // because both rows use the same names, `weakName` and `weakChannel`, for their parts.
        QVERIFY(phone && tess);
        QCOMPARE(findNamedItem(phone, QStringLiteral("weakName"))->property("text").toString(),
                 QStringLiteral("Guest 1A2B3C"));
        QCOMPARE(findNamedItem(phone, QStringLiteral("weakChannel"))->property("text").toString(),
                 QStringLiteral("RED"));
        QCOMPARE(findNamedItem(tess, QStringLiteral("weakName"))->property("text").toString(), QStringLiteral("Tess"));
        QCOMPARE(findNamedItem(tess, QStringLiteral("weakChannel"))->property("text").toString(),
                 QStringLiteral("\u2014"));
        // The text for an empty list stays in the item tree and is only hidden, so this asks for
        // its visibility and not for its absence.
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("noWeakConnections"))->isVisible());

        auto* tiles = findNamedItem(scene.item, QStringLiteral("reactionTiles"));
        QVERIFY(tiles);
        // Eight of the nine emoji get a tile. The counts line still says 9 types, because the one
        // behind "+1" is counted there.
        QCOMPARE(tiles->property("count").toInt(), 8);
        QCOMPARE(textOf(scene, QStringLiteral("moreReactionsText")), QStringLiteral("+1"));
        QCOMPARE(textOf(scene, QStringLiteral("crowdReactionsCounts")), QStringLiteral("162 total \u00B7 9 types"));
        // The thumbs-down tile's red outline at its left edge; the fire tile has none.
        const QString down = QStringLiteral("reactionTile_") + QString::fromUtf8(detailsEmoji()[1].c_str());
        const QString fire = QStringLiteral("reactionTile_") + QString::fromUtf8(detailsEmoji()[0].c_str());
        QVERIFY2(pixelsLike(scene, down, Palette::channelRed(), 40) > 0, "the thumbs-down tile is outlined in red");
        QCOMPARE(pixelsLike(scene, fire, Palette::channelRed(), 40), 0);
        // The tiles share the row evenly with the more tile.
        auto* first = findNamedItem(scene.item, fire);
        auto* more = findNamedItem(scene.item, QStringLiteral("moreReactionsTile"));
        QVERIFY(first && more);
        // For floating-point values `QCOMPARE` allows a tiny relative difference, so rounding in
        // the layout does not fail this.
        QCOMPARE(first->width(), more->width());
        // Every tile's emoji in colour, the heart and the tears of joy (which the text fonts draw
        // as plain glyphs) among them.
        for (std::size_t i = 0; i < 8; ++i) {
            const QString emoji = QString::fromUtf8(detailsEmoji()[i].c_str());
            auto* tile = findNamedItem(scene.item, QStringLiteral("reactionTile_") + emoji);
            QVERIFY2(tile, qPrintable(emoji));
            // Counts pixels with a colour of their own, which a plain glyph in the text colour
            // would not give. The search starts at the tile, since the name `tileEmoji` is the
            // same in each.
            QVERIFY2(ownColourPixelsIn(scene, findNamedItem(tile, QStringLiteral("tileEmoji"))) > 20, qPrintable(emoji));
        }
        // The walk starts at the details row, so buttons elsewhere on the dashboard do not count.
        // The sync tools' button is the one name expected inside it.
        checkAccessibility(findNamedItem(scene.item, QStringLiteral("detailsRow")),
                           {QStringLiteral("Sync & connection tools")});
    }

    void syncTools_data() {
        // The column names and types have to match the `QFETCH` lines in `syncTools` exactly, or
        // the fetch fails at run time.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("delayLine");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("tools");
        // The row's name also becomes the name of the saved PNG, so it has to be unique and fit
        // for a file name. The two rows differ in `copied` as well as in role, which covers the
        // panel both with and without the copied line.
        QTest::newRow("sync-tools-host") << QStringLiteral("host") << false
                                         << QStringLiteral("23.5 ms \u00B7 Studio Phones \u00B7 measured 21:05")
                                         << QStringList{QStringLiteral("This computer"), QStringLiteral("Party"),
                                                        QStringLiteral("Diagnostics")}
                                         << kHostTools;
        QTest::newRow("sync-tools-dj") << QStringLiteral("dj") << true << QStringLiteral("DJ booth \u2014 live capture")
                                       << QStringList{QStringLiteral("Party"), QStringLiteral("Diagnostics")}
                                       << QStringList{QStringLiteral("Reconnect"), QStringLiteral("Restart audio"),
                                                      QStringLiteral("Switch to safe source"),
                                                      QStringLiteral("Copy diagnostics")};
    }

    void syncTools() {
        QFETCH(QString, role);
        QFETCH(bool, copied);
        QFETCH(QString, delayLine);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, tools);
        // The panel is drawn as warned for both roles.
        const OffscreenScene scene =
            render(QString::fromLatin1(QTest::currentDataTag()), syncToolsDocument(role, true, copied, delayLine));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        QCOMPARE(textOf(scene, QStringLiteral("syncToolsTitle")), QStringLiteral("Sync & connection tools"));
        QCOMPARE(textOf(scene, QStringLiteral("syncToolsDelayLine")), delayLine);
        QCOMPARE(findNamedItem(scene.item, QStringLiteral("syncToolsCopied"))->isVisible(), copied);
        for (const QString& section : sections) {
            QVERIFY2(findNamedItem(scene.item, QStringLiteral("syncToolsSection_") + section), qPrintable(section));
        }
        // For a DJ the section is not created at all, so the lookup gives null. For the host it
        // has to exist.
        QCOMPARE(findNamedItem(scene.item, QStringLiteral("syncToolsSection_This computer")) == nullptr, role == "dj");
        // The panel on the page background, rows on the raised panel colour, Done on a faint pill.
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("panel"))), hex(Palette::background().rgb()));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("syncTool_copyDiagnostics"))), hex(Palette::panelRaised().rgb()));
        QVERIFY(pixelsLike(scene, QStringLiteral("syncToolsTitle"), Qt::white, 30) > 0);
        // "Open Settings…" is last, right under the sections when nothing was copied.
        auto* settings = findNamedItem(scene.item, QStringLiteral("syncToolsOpenSettings"));
        auto* shownSections = findNamedItem(scene.item, QStringLiteral("syncToolsSections"));
        QVERIFY(settings && shownSections);
        // The distance from the bottom of the sections to the top of the settings button, with
        // both points in scene coordinates because the items may have different parents. When
        // nothing was copied the gap is no more than the normal spacing, with 1 pixel allowed for
        // rounding. The copied line lies between them and makes it larger.
        const qreal gap = settings->mapToScene(QPointF(0, 0)).y() -
                          shownSections->mapToScene(QPointF(0, shownSections->height())).y();
        QCOMPARE(gap > layout::sectionSpacing + 1, copied);
        // The expected names run from "Done" through the role's tools to "Open Settings…": nine
        // for the host and six for a DJ.
        QStringList names{QStringLiteral("Done")};
        names += tools;
        names.append(QStringLiteral("Open Settings\u2026"));
        checkAccessibility(scene, names);
    }

    // "Resync everyone" asks first: the dialog over the panel.
    void syncToolsConfirm() {
        // Not const like the other scenes, because the picture is taken again and the root item is
        // replaced below.
        OffscreenScene scene =
            render(QStringLiteral("sync-tools-confirm"),
                   syncToolsDocument(QStringLiteral("host"), false, false,
                                     QStringLiteral("0.0 ms \u00B7 Default output \u00B7 Not measured yet")));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* sections = findNamedItem(scene.item, QStringLiteral("syncToolsSections"));
        QVERIFY(sections);
        // Calls the QML function directly instead of clicking the row. A QML function with untyped
        // parameters takes them as `QVariant`, so a plain string argument would not match. The
        // call returns false when no such function is found, and the check reports that.
        QVERIFY(QMetaObject::invokeMethod(sections, "select", Q_ARG(QVariant, QStringLiteral("resyncEveryone"))));
        // Uses the same path as the render above, so the saved PNG ends up showing the dialog and
        // not the bare panel.
        regrab(scene, screenPath(kArtifacts, QStringLiteral("sync-tools-confirm")));
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        // The dialog lies in the window's overlay, beside the document's root.
        scene.item = scene.window->contentItem();
        QCOMPARE(textOf(scene, QStringLiteral("syncToolsConfirmTitle")), QStringLiteral("Resync everyone?"));
        auto* confirm = findNamedItem(scene.item, QStringLiteral("syncToolsConfirmButton"));
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("Resync everyone"));
        // The confirming button is white with black text; the page behind is dimmed.
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("syncToolsConfirmButton"))), QStringLiteral("#FFFFFF"));
        QVERIFY(pixelsLike(scene, QStringLiteral("syncToolsConfirmButton"), Qt::black, 30) > 0);
        // The pixel at (4, 4) lies outside the panel, which starts at (20, 20), so it shows the
        // page alone. It must be darker than the page's own #2B2B2B.
        QVERIFY(QColor::fromRgb(scene.image.pixel(4, 4)).lightness() < QColor(0x2B, 0x2B, 0x2B).lightness());
        // Starts at the dialog's content, because the panel's own buttons still exist behind it
        // and would add their names.
        checkAccessibility(findNamedItem(scene.item, QStringLiteral("syncToolsConfirmContent")),
                           {QStringLiteral("Cancel"), QStringLiteral("Resync everyone")});
    }

    // The strip with red blocked, "DJ REQUESTS" with GREEN (and BLUE) held, "Nova → RED", and
    // the lanes of the channels DJs hold.
    void monitorDJ() {
        publish([](HostPublishedState& s) { fillMonitorAndDJs(s, kScreenClock); });
        const OffscreenScene scene = render(QStringLiteral("monitor-dj"), dashboardDocument(), hostProperties());
        QVERIFY2(scene.ok(), qPrintable(scene.error));

        auto* strip = findNamedItem(scene.item, QStringLiteral("monitorStrip"));
        QVERIFY(strip && strip->isVisible());
        auto* redMonitor = findNamedItem(strip, QStringLiteral("monitorButton0"));
        // The button stays visible but disabled, and its help text has to say why.
        QVERIFY(redMonitor && !redMonitor->isEnabled());
        QCOMPARE(
            redMonitor->property("help").toString(),
            QStringLiteral("This computer\u2019s audio is already in your speakers \u2014 monitor off so it isn\u2019t "
                           "captured back."));
        // Green is heard: a white circle; red is muted: a black one.
        QVERIFY(pixelsLike(scene, QStringLiteral("monitorButton1"), Qt::white, 12) > 4);
        QVERIFY(pixelsLike(scene, QStringLiteral("monitorMuteButton0"), Qt::black, 12) > 4);
        QCOMPARE(textOf(scene, QStringLiteral("monitorDelayLine")),
                 QStringLiteral("0.0 ms \u00B7 Default output \u00B7 Not measured yet"));
        QVERIFY(pixelsLike(scene, QStringLiteral("monitorChannelName0"), Palette::channelRed(), 40) > 0);

        auto* requests = findNamedItem(scene.item, QStringLiteral("djRequests"));
        QVERIFY(requests && requests->isVisible());
        QCOMPARE(textOf(scene, QStringLiteral("djRequestName")), QStringLiteral("Echo"));
        auto* row = findNamedItem(requests, QStringLiteral("djRequest0"));
        // Green and blue are held by seated DJs, which leaves red as the one channel that can
        // still be given to Echo.
        QVERIFY(findNamedItem(row, QStringLiteral("djChannelButton0"))->isEnabled());
        QVERIFY(!findNamedItem(row, QStringLiteral("djChannelButton1"))->isEnabled());
        QVERIFY(!findNamedItem(row, QStringLiteral("djChannelButton2"))->isEnabled());
        // RED on its red capsule; the held channels dimmed.
        QVERIFY(pixelsLike(scene, QStringLiteral("djChannelButton0"), Palette::channelRed(), 40) > 0);
        // No pixel close to the full green may be left. This tells a dimmed capsule from one that
        // is disabled but drawn as usual.
        QVERIFY(pixelsLike(scene, QStringLiteral("djChannelButton1"), Palette::channelGreen(), 40) == 0);

        auto* channelRequests = findNamedItem(scene.item, QStringLiteral("channelRequests"));
        QVERIFY(channelRequests && channelRequests->isVisible());
        // The name stands between the Unicode isolate marks U+2068 and U+2069, so that a name
        // written right to left cannot reorder the arrow and the channel after it.
        QCOMPARE(textOf(scene, QStringLiteral("channelRequestText")), QStringLiteral("\u2068Nova\u2069 \u2192 RED"));
        // Both "Deny" capsules on an opaque grey of white level 0.16, not white at 0.16 over
        // the card.
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("djDenyButton"))), QStringLiteral("#292929"));
        QCOMPARE(hex(edgeOf(scene, QStringLiteral("channelRequestDeny"))), QStringLiteral("#292929"));

        auto* blueLane = findNamedItem(scene.item, QStringLiteral("djLane2"));
        QVERIFY(blueLane && blueLane->isVisible());
        // The lane takes the place of the channel's start button, which has to be hidden and not
        // just covered.
        QVERIFY(!findNamedItem(scene.item, QStringLiteral("startButton2"))->isVisible());
        // Looked up inside the blue lane, because the button's name carries no channel number.
        auto* takeBack = findNamedItem(blueLane, QStringLiteral("takeBackButton"));
        QVERIFY(takeBack);
        // Probes this very item 8 pixels in from its left edge at half its height, on the fill and
        // not on the label. A scene position is used directly as a pixel position, which holds
        // only while the picture has one pixel per scene unit.
        QCOMPARE(hex(scene.image.pixel(takeBack->mapToScene(QPointF(8, takeBack->height() / 2)).toPoint())),
                 QStringLiteral("#000000"));

        // The names follow the state: red is muted, so its button offers to unmute, and green is
        // heard, so its button offers to stop. The blocked red monitor button keeps its name
        // although it is disabled.
        checkAccessibility(
            strip, {QStringLiteral("Monitor RED"), QStringLiteral("Unmute monitoring RED"), QStringLiteral("Solo RED"),
                    QStringLiteral("Stop monitoring GREEN"), QStringLiteral("Mute monitoring GREEN"),
                    QStringLiteral("Solo GREEN"), QStringLiteral("Monitor BLUE"),
                    QStringLiteral("Mute monitoring BLUE"), QStringLiteral("Solo BLUE")});
        // GREEN and BLUE are expected although they are disabled, so a screen reader can still
        // find them.
        checkAccessibility(
            requests, {QStringLiteral("RED"), QStringLiteral("GREEN"), QStringLiteral("BLUE"), QStringLiteral("Deny")});
        checkAccessibility(channelRequests, {QStringLiteral("Approve"), QStringLiteral("Deny")});
        checkAccessibility(blueLane, {QStringLiteral("Take back"), QStringLiteral("Kick")});
    }

    // Twenty DJs waiting: "DJ REQUESTS" draws four rows and scrolls for the rest, and the
    // channel columns stand where they stand under four.
    void djRequestsScroll() {
        // Fills the usual state first and then replaces its waiting DJs with `count` numbered
        // ones. The other way round, the fill would put its own list with Echo back.
        const auto withWaiting = [this](std::size_t count, const QString& name) {
            publish([count](HostPublishedState& s) {
                fillMonitorAndDJs(s, kScreenClock);
                s.djs.pendingDJs = pendingDJsNumbered(count);
            });
            return render(name, dashboardDocument(), hostProperties());
        };
        const OffscreenScene four = withWaiting(4, QStringLiteral("dj-requests-four"));
        QVERIFY2(four.ok(), qPrintable(four.error));
        auto* fourColumns = findNamedItem(four.item, QStringLiteral("channelColumns"));
        QVERIFY(fourColumns);
        // Read before the next publish, because this scene is bound to the same host model and
        // would follow the change to twenty.
        const qreal columnsTop = fourColumns->mapToScene(QPointF(0, 0)).y();

        const OffscreenScene scene = withWaiting(20, QStringLiteral("dj-requests-scroll"));
        QVERIFY2(scene.ok(), qPrintable(scene.error));
        auto* list = findNamedItem(scene.item, QStringLiteral("djRequestList"));
        QVERIFY(list);
        // The list holds all twenty, so the limit is on what is drawn and not on the data.
        // `interactive` is what lets the user scroll to the rest.
        QCOMPARE(list->property("count").toInt(), 20);
        QVERIFY(list->property("interactive").toBool());
        // Rows and the gaps between them, with one gap fewer than rows: four rows have three gaps.
        // The cast gives both sides of the comparison the same type.
        QCOMPARE(list->height(), qreal(layout::listVisibleRows * layout::listRowHeight +
                                       (layout::listVisibleRows - 1) * layout::listRowSpacing));
        QCOMPARE(findNamedItem(scene.item, QStringLiteral("channelColumns"))->mapToScene(QPointF(0, 0)).y(),
                 columnsTop);
        // Four rows drawn: the fourth row's RED shows, the fifth row lies below the card's edge.
        auto* fourth = findNamedItem(list, QStringLiteral("djRequest3"));
        // A list view may create rows a little beyond its visible part, so the fifth row exists as
        // an item. Its position is therefore checked, not its absence.
        auto* fifth = findNamedItem(list, QStringLiteral("djRequest4"));
        QVERIFY(fourth && fifth);
        // Rows and DJs are both numbered from 0, so the fourth row shows "DJ 3".
        QCOMPARE(textOf(fourth, QStringLiteral("djRequestName")), QStringLiteral("DJ 3"));
        QVERIFY(pixelsLike(scene, QStringLiteral("djRequest3"), Palette::channelRed(), 40) > 0);
        // Measured in the list's own coordinates, which take the scroll position into account. A
        // top edge at or below the list's height means that no part of the row is in view.
        QVERIFY(fifth->mapToItem(list, QPointF(0, 0)).y() >= list->height());
        auto* card = findNamedItem(scene.item, QStringLiteral("djRequests"));
        QVERIFY(card);
        // A point 6 pixels below the middle of the list's bottom edge. It has to lie inside the
        // card, or its colour would say nothing about the card, and it has to show the plain panel
        // colour, so no row spills out under the list.
        const QPointF belowList = list->mapToScene(QPointF(list->width() / 2, list->height() + 6));
        QVERIFY(card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).contains(belowList));
        QCOMPARE(hex(scene.image.pixel(belowList.toPoint())), hex(Palette::panel().rgb()));
    }

private:
    // Applies `edit` to the host state, publishes it and then lets pending work finish, so that a
    // render right after it shows the new state. Call it before `render`.
    template <class Fn>
    void publish(Fn&& edit) {
        hostState_.publishAll(std::forward<Fn>(edit));
        settle();
    }

    // The name decides the PNG's path, so two renders under one name overwrite each other. The
    // empty `QSize` asks for no particular size.
    OffscreenScene render(const QString& name, const QString& document, const QVariantMap& properties = {}) {
        return renderSavedDocument(engine_, document, screenPath(kArtifacts, name), QSize(), properties);
    }

    // The host model as a document's required property `host`.
    QVariantMap hostProperties() const {
        // Cast to `QObject*`, the type in which QML takes an object from a variant. The map holds
        // a bare pointer, and `hostModel_` goes on owning the model.
        return {{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(hostModel_.get()))}};
    }

    // Members are destroyed from the last to the first, so their order matters. The model goes
    // before the commands, the state and the main thread that it was built with, and none of these
    // may move below it.
    std::unique_ptr<velvane::app::QtMainThread> main_;
    HostStateFixture hostState_;
    RecordingHostCommands hostCommands_;
    std::unique_ptr<velvane::app::HostModel> hostModel_;
    std::unique_ptr<velvane::app::AppController> app_;
    QQmlEngine engine_;  // first to go: its singletons read the controller and the model
};

int main(int argc, char** argv) {
    // Has to come before the application object, because Qt picks its platform plugin and reads
    // its settings while that is being built.
    prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, and the engine and models go while
    // the application still exists.
    DetailsRowScreensTest test;
    // Returns the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "details_row_screens_test.moc"
