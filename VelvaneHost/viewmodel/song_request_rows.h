#pragma once
// A channel's song requests as a keyed list (viewmodel/keyed_list_model.h): the host's channel
// page and the DJ booth. Keyed by the request's key ("id:<track>", or "ta:<title>|<artist>" for a
// request by title), which is unique on one channel: requests by title alone share one
// SongRequestItem::id. Texts from guests come out through displayText.

#include "extras/song_request_item.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <string>

namespace velvane::viewmodel {

struct SongRequestRows {
    using Item = extras::SongRequestItem;
    using Key = std::string;
    enum Role {
        requestId = Qt::UserRole + 1,  // the request's key
        title,                         // the title line: title and artist
        requesterLine,                 // the name or "a guest", and " · x<count>" from 2
    };
    [[nodiscard]] static Key key(const Item& item) { return item.key(); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& item, int role);
};

}  // namespace velvane::viewmodel
