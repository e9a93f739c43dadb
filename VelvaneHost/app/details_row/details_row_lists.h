#pragma once
// The keyed lists of the dashboard's details row, monitor strip and request panels
// (viewmodel/keyed_list_model.h): weak guests keyed by guest id, reaction tiles by emoji (a
// rank change moves a tile, a count change only changes its data), the monitor's channels by
// channel, DJ and channel requests by DJ id. Texts from other devices come out through
// shownText/shownName.

#include "app/details_row/details_row_rules.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <string>

namespace velvane::app {

struct WeakConnectionRows {
    using Item = WeakConnectionRow;
    using Key = protocol::Uuid;
    enum Role { guestId = Qt::UserRole + 1, name, channelText };
    [[nodiscard]] static Key key(const Item& row) { return row.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

struct ReactionTileRows {
    using Item = ReactionTile;
    using Key = std::string;
    enum Role { emoji = Qt::UserRole + 1, count, countText, redBar, greenBar, blueBar, outlined };
    [[nodiscard]] static Key key(const Item& tile) { return tile.emoji; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& tile, int role);
};

struct MonitorChannelRows {
    using Item = MonitorChannelRow;
    using Key = int;
    enum Role { channel = Qt::UserRole + 1, channelName, monitored, blockedReason, muted, soloed };
    [[nodiscard]] static Key key(const Item& row) { return protocol::rawValue(row.channel); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

struct DJRequestRows {
    using Item = DJRequestRow;
    using Key = protocol::Uuid;
    enum Role { djId = Qt::UserRole + 1, name, channelEnabled /* [red, green, blue] */ };
    [[nodiscard]] static Key key(const Item& row) { return row.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

struct ChannelRequestRows {
    using Item = ChannelRequestRow;
    using Key = protocol::Uuid;
    enum Role { djId = Qt::UserRole + 1, text /* "Nova → RED", the name isolated */ };
    [[nodiscard]] static Key key(const Item& row) { return row.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

}  // namespace velvane::app
