/*
 * Turns finished row values into what a view reads. In each struct, roleNames() gives the names a
 * delegate binds to and data() answers one role of one row, with an invalid QVariant for a role it
 * does not know. Nothing is stored here. Text is made fit to draw at this point and not in the
 * rows, so a reaction tile is still keyed by its raw emoji.
 */
#include "app/details_row/details_row_lists.h"

#include "viewmodel/window_values.h"

#include <QVariantList>

namespace velvane::app {
namespace {

using viewmodel::shownText;

// The length is passed because a string_view need not end in a null byte. The QString holds its
// own copy, so the view may end after the call.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QHash<int, QByteArray> WeakConnectionRows::roleNames() {
    return {{guestId, "guestId"}, {name, "name"}, {channelText, "channelText"}};
}

QVariant WeakConnectionRows::data(const Item& row, int role) {
    switch (role) {
        case guestId: return QString::fromStdString(row.id.upperText());
        case name: return shownText(row.name);
        case channelText: return qt(row.channel);
        default: return {};
    }
}

QHash<int, QByteArray> ReactionTileRows::roleNames() {
    return {{emoji, "emoji"},       {count, "count"},     {countText, "countText"}, {redBar, "redBar"},
            {greenBar, "greenBar"}, {blueBar, "blueBar"}, {outlined, "outlined"}};
}

QVariant ReactionTileRows::data(const Item& tile, int role) {
    switch (role) {
        case emoji: return shownText(tile.emoji);
        // QVariant has a constructor for qint64; where std::int64_t is long, passing it directly
        // would be ambiguous.
        case count: return static_cast<qint64>(tile.count);
        case countText: return QString::number(tile.count);
        case redBar: return tile.barWidths[0];
        case greenBar: return tile.barWidths[1];
        case blueBar: return tile.barWidths[2];
        case outlined: return tile.outlined;
        default: return {};
    }
}

QHash<int, QByteArray> MonitorChannelRows::roleNames() {
    return {{channel, "channel"},     {channelName, "channelName"},
            {monitored, "monitored"}, {blockedReason, "blockedReason"},
            {muted, "muted"},         {soloed, "soloed"}};
}

QVariant MonitorChannelRows::data(const Item& row, int role) {
    switch (role) {
        case channel: return viewmodel::channelNumber(row.channel);
        case channelName: return qt(protocol::channelWord(row.channel));
        case monitored: return row.monitored;
        case blockedReason: return shownText(row.blockedReason);
        case muted: return row.muted;
        case soloed: return row.soloed;
        default: return {};
    }
}

QHash<int, QByteArray> DJRequestRows::roleNames() {
    return {{djId, "djId"}, {name, "name"}, {channelEnabled, "channelEnabled"}};
}

QVariant DJRequestRows::data(const Item& row, int role) {
    switch (role) {
        case djId: return QString::fromStdString(row.id.upperText());
        case name: return shownText(row.name);
        // The position in the list is the channel's raw value, the same index djRequestRows fills.
        case channelEnabled: return QVariantList{row.channelEnabled[0], row.channelEnabled[1], row.channelEnabled[2]};
        default: return {};
    }
}

QHash<int, QByteArray> ChannelRequestRows::roleNames() { return {{djId, "djId"}, {text, "text"}}; }

QVariant ChannelRequestRows::data(const Item& row, int role) {
    switch (role) {
        case djId: return QString::fromStdString(row.id.upperText());
        // The name is made displayable before the arrow and channel word are added, so that
        // treatment covers the name alone.
        case text: return QString::fromStdString(channelRequestText(viewmodel::displayName(row.name), row.requested));
        default: return {};
    }
}

}  // namespace velvane::app
