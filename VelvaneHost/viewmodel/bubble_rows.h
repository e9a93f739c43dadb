#pragma once
// Reaction bubbles as a keyed list (viewmodel/keyed_list_model.h), keyed by the bubble's serial
// number: the dashboard's channel columns and the DJ page's bubble layer. The emoji comes out
// through displayText.

#include "extras/reaction_summary.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <cstdint>

namespace velvane::viewmodel {

struct BubbleRows {
    using Item = extras::HostReactionBubble;
    using Key = std::uint64_t;
    enum Role {
        bubbleId = Qt::UserRole + 1,  // the serial number, as a double
        emoji,
        bornMs,  // wall ms since the epoch
        xNorm,
        drift,
        size,
        duration,
        channel,  // 0 red, 1 green, 2 blue
    };
    [[nodiscard]] static Key key(const Item& bubble) { return bubble.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& bubble, int role);
};

}  // namespace velvane::viewmodel
