/*
 * Turns one channel column into the values a view draws, one role at a time. Flags and numbers
 * pass through with at most a change of type, while texts are built from the column on request and
 * converted to QString. Nothing is kept between requests, so an answer depends only on the column
 * passed in and the role asked for.
 */
#include "app/dashboard/dashboard_rows.h"

#include "panels/channel_badge_texts.h"
#include "panels/link_panel_text.h"
#include "viewmodel/window_values.h"

#include <chrono>

namespace velvane::app {
namespace {

using viewmodel::shownName;
using viewmodel::shownText;

// The length goes along because a string_view need not end in a zero byte. The bytes are read as
// UTF-8.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// No DJ stays nullopt instead of becoming an empty string, so sourceLine can tell a column without
// a DJ from one whose DJ has an empty name.
std::optional<std::string> shownDJName(const ChannelColumn& column) {
    if (!column.djName) return std::nullopt;
    return viewmodel::displayName(*column.djName);
}

}  // namespace

// A role needs its enum value, a name here and a case in data; without the case it reads as an
// invalid QVariant.
QHash<int, QByteArray> ChannelColumnRows::roleNames() {
    return {{channel, "channel"},
            {isStreaming, "isStreaming"},
            {fill, "fill"},
            {ink, "ink"},
            {statusText, "statusText"},
            {channelName, "channelName"},
            {sourceLine, "sourceLine"},
            {djHolds, "djHolds"},
            {djName, "djName"},
            {muted, "muted"},
            {soloed, "soloed"},
            {heard, "heard"},
            {skipText, "skipText"},
            {skipHelp, "skipHelp"},
            {listeners, "listeners"},
            {listenersName, "listenersName"},
            {barsActive, "barsActive"},
            {barsColor, "barsColor"},
            {waitingOpacity, "waitingOpacity"},
            {bubblesUntilMs, "bubblesUntilMs"},
            {muteHelp, "muteHelp"},
            {muteName, "muteName"},
            {soloHelp, "soloHelp"},
            {soloName, "soloName"},
            {heardHelp, "heardHelp"},
            {heardName, "heardName"},
            {openHelp, "openHelp"},
            {openName, "openName"}};
}

QVariant ChannelColumnRows::data(const Item& column, int role) {
    switch (role) {
        case channel: return viewmodel::channelNumber(column.channel);
        case isStreaming: return column.isStreaming;
        case fill: return static_cast<int>(column.fill);
        case ink: return static_cast<int>(column.ink);
        // The app:: prefix is needed here and on sourceLine, listenersName and waitingOpacity:
        // inside this struct the bare names mean the roles.
        case statusText: return qt(app::statusText(column.isStreaming));
        case channelName: return qt(protocol::channelWord(column.channel));
        case sourceLine: return shownText(app::sourceLine(shownDJName(column), column.sourceTitle));
        case djHolds: return column.djName.has_value();
        // Empty text alone does not prove that there is no DJ; djHolds answers that.
        case djName: return column.djName ? shownName(*column.djName) : QString();
        case muted: return column.muted;
        case soloed: return column.soloed;
        case heard: return column.heard;
        case skipText: return shownText(skipBadgeText(column.skips));
        case skipHelp: return shownText(panels::skipHelpText(column.skips, column.skipListeners));
        case listeners: return static_cast<qint64>(column.listeners);
        case listenersName: return shownText(app::listenersName(column.listeners));
        case barsActive: return column.barsActive;
        case barsColor: {
            const LevelBarsColour bars = levelBarsColour(column.barsActive);
            // The same level goes in as red, green and blue, so the bars stay a neutral grey.
            return qt(panels::colourText({bars.white, bars.white, bars.white}, bars.opacity));
        }
        case waitingOpacity: return app::waitingOpacity(column.listeners, column.isStreaming);
        case bubblesUntilMs: return column.bubblesUntilMs;
        default: break;
    }
    // The eight help and name texts depend only on the channel and come as one set, so the set is
    // built only when no role above matched. An unknown role also gets here and ends in the second
    // default.
    const ChannelColumnTexts texts = channelColumnTexts(column.channel);
    switch (role) {
        case muteHelp: return shownText(texts.muteHelp);
        case muteName: return shownText(texts.muteName);
        case soloHelp: return shownText(texts.soloHelp);
        case soloName: return shownText(texts.soloName);
        case heardHelp: return shownText(texts.heardHelp);
        case heardName: return shownText(texts.heardName);
        case openHelp: return shownText(texts.openHelp);
        case openName: return shownText(texts.openName);
        default: return {};
    }
}

}  // namespace velvane::app
