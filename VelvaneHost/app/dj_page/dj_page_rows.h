#pragma once
// The DJ page's keyed lists (viewmodel/keyed_list_model.h): the parties found on the network,
// the listeners of the DJ's channel and the crowd reactions' tiles (its song requests and
// bubbles are the viewmodel's rows). Texts from other devices come out through
// displayName/displayText.

#include "app/dj_page/dj_page_rules.h"
#include "dj/role/dj_model.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <string>

namespace velvane::app {

// The parties found on the network, keyed by name.
struct DJPartyRows {
    using Item = dj::DJDiscoveredParty;
    using Key = std::string;
    enum Role { name = Qt::UserRole + 1, endpoint };  // name isolated; endpoint "host:port"
    [[nodiscard]] static Key key(const Item& party) { return party.id(); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& party, int role);
};

// The listeners of the DJ's channel as the host reports them, keyed by guest id.
struct DJGuestRows {
    using Item = protocol::DJGuestWire;
    using Key = protocol::Uuid;
    enum Role {
        guestId = Qt::UserRole + 1,  // canonical UUID text, upper case
        name,                        // the shown name, "Guest" for a blank one, isolated
        quality,                     // "good", "fair", "poor"
        muted,
        versionLine,  // always empty: the host does not send it
    };
    [[nodiscard]] static Key key(const Item& row) { return row.guestID; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

// The crowd reactions' tiles, keyed by emoji.
struct DJReactionTileRows {
    using Item = DJReactionTile;
    using Key = std::string;
    enum Role { emoji = Qt::UserRole + 1, total };
    [[nodiscard]] static Key key(const Item& tile) { return tile.emoji; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& tile, int role);
};

}  // namespace velvane::app
