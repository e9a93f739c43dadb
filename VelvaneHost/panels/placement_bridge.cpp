/*
 * Packs QML's loose numbers into a PopoverRequest, lets placePopover choose the spot and flattens
 * the answer into a map. The anchor and the window size must use the same window coordinates.
 */
#include "panels/placement_bridge.h"

#include "panels/popover_placement.h"

namespace velvane::panels {

QVariantMap Placement::popover(const QRectF& anchor, qreal width, qreal height, qreal windowWidth,
                               qreal windowHeight, bool preferAbove) {
    PopoverRequest request;
    request.anchor = {anchor.x(), anchor.y(), anchor.width(), anchor.height()};
    request.width = width;
    request.height = height;
    request.windowWidth = windowWidth;
    request.windowHeight = windowHeight;
    // This is only a preference; the side actually chosen is returned as "side".
    request.preferred = preferAbove ? PopoverSide::above : PopoverSide::below;
    const PopoverPlace place = placePopover(request);
    // QML gets a word instead of the enum; any side but above and below reads as "over".
    const char* side = place.side == PopoverSide::above ? "above" : place.side == PopoverSide::below ? "below" : "over";
    // Width and height come from the placed box, not from the request, so the popover should take
    // its size from here.
    return {{QStringLiteral("x"), place.box.x},
            {QStringLiteral("y"), place.box.y},
            {QStringLiteral("width"), place.box.width},
            {QStringLiteral("height"), place.box.height},
            {QStringLiteral("side"), QString::fromLatin1(side)}};
}

}  // namespace velvane::panels
