/*
 * Maps a song request to the values its row shows; both text lines are composed from the item on
 * each data() call, so no finished text is stored.
 */
#include "viewmodel/song_request_rows.h"

#include "viewmodel/window_values.h"

namespace velvane::viewmodel {

QHash<int, QByteArray> SongRequestRows::roleNames() {
    return {{requestId, "requestId"}, {title, "title"}, {requesterLine, "requesterLine"}};
}

QVariant SongRequestRows::data(const Item& item, int role) {
    switch (role) {
        case requestId: return QString::fromStdString(item.key());
        case title: return shownText(extras::songRequestTitleLine(item.title, item.artist));
        case requesterLine: return shownText(extras::songRequestRequesterLine(item.addedByName, item.count));
        default: return {};
    }
}

}  // namespace velvane::viewmodel
