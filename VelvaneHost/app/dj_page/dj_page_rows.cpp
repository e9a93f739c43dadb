/*
 * Turns the items of the DJ page's lists into values for QML: roleNames gives each role the name a
 * delegate uses, and data answers one role of one item. The two must stay in step with the Role
 * enums, and an unknown role gives an invalid QVariant.
 */
#include "app/dj_page/dj_page_rows.h"

#include "viewmodel/window_values.h"

namespace velvane::app {
namespace {

using viewmodel::shownName;
using viewmodel::shownText;

}  // namespace

QHash<int, QByteArray> DJPartyRows::roleNames() { return {{name, "name"}, {endpoint, "endpoint"}}; }

QVariant DJPartyRows::data(const Item& party, int role) {
    switch (role) {
        case name: return shownName(party.name);
        case endpoint: return shownText(party.endpoint.text());
        default: return {};
    }
}

QHash<int, QByteArray> DJGuestRows::roleNames() {
    return {{guestId, "guestId"}, {name, "name"}, {quality, "quality"}, {muted, "muted"}, {versionLine, "versionLine"}};
}

QVariant DJGuestRows::data(const Item& row, int role) {
    switch (role) {
        case guestId: return QString::fromStdString(row.guestID.upperText());
        case name: return shownName(djGuestName(row.name));
        // Passing the bare pointer relies on a terminating zero, which holds because
        // djGuestQuality returns string literals.
        case quality: return QString::fromUtf8(djGuestQuality(row.syncQuality).data());
        // Any non-zero byte counts as muted, so 2 reads as true just like 1.
        case muted: return row.muted != 0;
        case versionLine: return QString();
        default: return {};
    }
}

QHash<int, QByteArray> DJReactionTileRows::roleNames() { return {{emoji, "emoji"}, {total, "total"}}; }

QVariant DJReactionTileRows::data(const Item& tile, int role) {
    switch (role) {
        case emoji: return shownText(tile.emoji);
        case total: return static_cast<qint64>(tile.total);
        default: return {};
    }
}

}  // namespace velvane::app
