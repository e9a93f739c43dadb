/*
 * Turns engine snapshots into what the host window's lists show. Each row type pairs roleNames(),
 * which gives a role the name that QML delegates bind to, with data(), which works out that role's
 * value from one row at the moment it is read. Nothing is cached here and no state is shared, so a
 * value can change only when the row itself is replaced. A new role needs its enum entry, its name
 * and its case in data() together.
 */
#include "app/host_window/host_rows.h"

#include "engine/guest_grades.h"
#include "engine/support_values.h"
#include "viewmodel/window_values.h"

namespace velvane::app {
namespace {

using viewmodel::channelNumber;
using viewmodel::shownName;
using viewmodel::shownText;

// Passes the length explicitly because a string_view need not end in a null byte.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QHash<int, QByteArray> ChannelRows::roleNames() {
    return {{channel, "channel"},
            {sourceKind, "sourceKind"},
            {testTrackId, "testTrackId"},
            {isStreaming, "isStreaming"},
            {caption, "caption"}};
}

// A role without a case yields an invalid QVariant, which QML sees as undefined.
QVariant ChannelRows::data(const Item& row, int role) {
    const auto& source = row.state.source;
    switch (role) {
        case channel: return channelNumber(row.state.channel);
        case sourceKind: return static_cast<int>(source.kind());
        // The kind is checked before trackID() is read; for other sources the role is still a
        // string, just an empty one.
        case testTrackId:
            return source.kind() == protocol::VelvaneAudioSource::Kind::testTrack
                       ? shownText(source.trackID().upperText())
                       : QString();
        case isStreaming: return row.state.isStreaming;
        case caption: return shownText(row.caption);
        default: return {};
    }
}

// Builds one row per published channel, in published order, copying the state so that the rows
// outlive the snapshot.
std::vector<ChannelRow> ChannelRows::rows(const engine::ChannelsState& channels) {
    std::vector<ChannelRow> rows;
    for (const auto& state : channels.channels) {
        // Looked up with find because a channel may have no caption; such a row gets an empty one
        // instead of being dropped.
        const auto caption = channels.channelCaptions.find(state.channel);
        rows.push_back({state, caption == channels.channelCaptions.end() ? std::string() : caption->second});
    }
    return rows;
}

QHash<int, QByteArray> GuestRows::roleNames() {
    return {{id, "id"},
            {name, "name"},
            {channel, "channel"},
            {syncQuality, "syncQuality"},
            {drifting, "drifting"},
            {weakConnection, "weakConnection"},
            {rttMs, "rttMs"},
            {lossPercent, "lossPercent"},
            {bufferMs, "bufferMs"},
            {headphoneDelayMs, "headphoneDelayMs"},
            {appVersion, "appVersion"}};
}

QVariant GuestRows::data(const Item& guest, int role) {
    switch (role) {
        case id: return shownText(guest.id.upperText());
        // The id goes in as well so that a blank name can be replaced before shownName prepares
        // the text for display.
        case name: return shownName(engine::guestDisplayName(guest.name, guest.id));
        case channel: return channelNumber(guest.channel);
        // The grade is derived from the guest's current figures on each read, as are the two flags
        // below, so they always match the row.
        case syncQuality: return qt(engine::label(engine::syncQuality(guest)));
        case drifting: return engine::isDrifting(guest);
        case weakConnection: return engine::hasWeakConnection(guest);
        // Nanoseconds to milliseconds, converted to double first to keep the fraction: 12,500,000
        // becomes 12.5.
        case rttMs: return static_cast<double>(guest.rttNs) / 1e6;
        case lossPercent: return engine::lossPercent(guest);
        case bufferMs: return static_cast<int>(guest.bufferMs);
        case headphoneDelayMs: return guest.headphoneDelayMs;
        case appVersion: return shownText(guest.appVersion);
        default: return {};
    }
}

QHash<int, QByteArray> DJRows::roleNames() {
    return {{id, "id"},
            {name, "name"},
            {channel, "channel"},
            {requestedChannel, "requestedChannel"},
            {status, "status"},
            {sendPaused, "sendPaused"},
            {nowPlaying, "nowPlaying"},
            {acceptingRequests, "acceptingRequests"}};
}

QVariant DJRows::data(const Item& info, int role) {
    switch (role) {
        case id: return shownText(info.id.upperText());
        case name: return shownName(info.name);
        case channel: return channelNumber(info.channel);
        // Kept apart from the channel role, so a delegate can show what a DJ asks for beside what
        // it has.
        case requestedChannel: return channelNumber(info.requestedChannel);
        case status: return qt(dj::text(info.status));
        case sendPaused: return info.sendPaused;
        case nowPlaying: return shownText(info.nowPlaying);
        case acceptingRequests: return info.acceptingRequests;
        default: return {};
    }
}

}  // namespace velvane::app
