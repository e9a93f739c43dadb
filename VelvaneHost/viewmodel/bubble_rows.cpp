/*
 * Gives the role names and the value behind each role for one reaction bubble, so a new role needs
 * an entry in both functions.
 */
#include "viewmodel/bubble_rows.h"

#include "viewmodel/window_values.h"

#include <chrono>

namespace velvane::viewmodel {

QHash<int, QByteArray> BubbleRows::roleNames() {
    return {{bubbleId, "bubbleId"}, {emoji, "emoji"}, {bornMs, "bornMs"},     {xNorm, "xNorm"},
            {drift, "drift"},       {size, "size"},   {duration, "duration"}, {channel, "channel"}};
}

QVariant BubbleRows::data(const Item& bubble, int role) {
    switch (role) {
        // A double holds integers exactly up to 2^53, so ids stay distinct up to there.
        case bubbleId: return static_cast<double>(bubble.id);
        case emoji: return shownText(bubble.emoji);
        // The floating-point duration keeps fractions of a millisecond: 1500 microseconds gives
        // 1.5.
        case bornMs: return std::chrono::duration<double, std::milli>(bubble.born.time_since_epoch()).count();
        case xNorm: return bubble.xNorm;
        case drift: return bubble.drift;
        case size: return bubble.size;
        case duration: return bubble.duration;
        case channel: return static_cast<int>(protocol::rawValue(bubble.channel));
        default: return {};
    }
}

}  // namespace velvane::viewmodel
