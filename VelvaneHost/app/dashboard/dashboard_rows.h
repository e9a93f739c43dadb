#pragma once
// The live dashboard's keyed lists (viewmodel/keyed_list_model.h): the three channel columns,
// keyed by channel, and one channel's reaction bubbles, keyed by the bubble's serial number.
// Texts from other devices (DJ names, emoji) come out through displayName/displayText.

#include "app/dashboard/channel_column.h"
#include "viewmodel/bubble_rows.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <cstdint>

namespace velvane::app {

struct ChannelColumnRows {
    using Item = ChannelColumn;
    using Key = int;
    enum Role {
        channel = Qt::UserRole + 1,  // viewmodel::channelNumber
        isStreaming,
        fill,         // ColumnFill as a number
        ink,          // ColumnInk as a number
        statusText,   // "● LIVE", "OFF"
        channelName,  // "RED"
        sourceLine,   // "DJ · <name>", "Off" or the source's title
        djHolds,
        djName,  // isolated; empty without a DJ
        muted,
        soloed,
        heard,
        skipText,  // "⏩ 3"; empty: no badge
        skipHelp,  // "3 of 3 want a skip"
        listeners,
        listenersName,  // "3 listening"
        barsActive,
        barsColor,  // levelBarsColour as "#AARRGGBB"
        waitingOpacity,
        bubblesUntilMs,  // wall ms since the epoch; 0 without bubbles
        muteHelp,
        muteName,
        soloHelp,
        soloName,
        heardHelp,
        heardName,
        openHelp,
        openName,
    };
    [[nodiscard]] static Key key(const Item& column) { return static_cast<int>(protocol::rawValue(column.channel)); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& column, int role);
};

// One channel's reaction bubbles (viewmodel/bubble_rows.h).
using BubbleRows = viewmodel::BubbleRows;

}  // namespace velvane::app
