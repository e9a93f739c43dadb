#pragma once
// The rows of the host window's keyed lists (viewmodel/keyed_list_model.h): the three channels,
// guests and DJs, keyed by channel and by id. Texts from other devices come out through displayName/displayText; the
// same text serves as the row's accessible name.

#include "dj/host/remote_dj_info.h"
#include "engine/guest_info.h"
#include "engine/published_state.h"
#include "protocol/uuid.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

namespace velvane::app {

// One channel as its card shows it: the published channel and its caption.
struct ChannelRow {
    engine::ChannelState state;
    std::string caption;
    friend bool operator==(const ChannelRow&, const ChannelRow&) = default;
};

struct ChannelRows {
    using Item = ChannelRow;
    using Key = int;
    enum Role {
        channel = Qt::UserRole + 1,  // viewmodel::channelNumber
        sourceKind,                  // protocol::VelvaneAudioSource::Kind as a number
        testTrackId,                 // the test track's UUID text; empty for other sources
        isStreaming,
        caption,
    };
    [[nodiscard]] static Key key(const Item& row) { return static_cast<int>(protocol::rawValue(row.state.channel)); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
    // Red, green, blue, with their captions.
    [[nodiscard]] static std::vector<Item> rows(const engine::ChannelsState& channels);
};

struct GuestRows {
    using Item = engine::GuestInfo;
    using Key = protocol::Uuid;
    enum Role {
        id = Qt::UserRole + 1,  // canonical UUID text, upper case
        name,                   // the shown name ("Guest 3F2A9C" for a blank one), isolated
        channel,                // viewmodel::channelNumber
        syncQuality,            // "Good", "Fair", "Poor"
        drifting,
        weakConnection,
        rttMs,
        lossPercent,
        bufferMs,
        headphoneDelayMs,
        appVersion,
    };
    [[nodiscard]] static Key key(const Item& guest) { return guest.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& guest, int role);
};

struct DJRows {
    using Item = dj::RemoteDJInfo;
    using Key = protocol::Uuid;
    enum Role {
        id = Qt::UserRole + 1,
        name,              // isolated
        channel,           // viewmodel::channelNumber
        requestedChannel,  // viewmodel::channelNumber
        status,            // "pending", "waiting", "live", "dropped"
        sendPaused,
        nowPlaying,
        acceptingRequests,
    };
    [[nodiscard]] static Key key(const Item& info) { return info.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& info, int role);
};

}  // namespace velvane::app
