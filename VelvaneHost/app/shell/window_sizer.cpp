/*
 * Plans the main window's frame for each layout and holds the rectangle arithmetic and text format
 * this needs. planWindowSize works from a snapshot of the window: it notes the frame of the layout
 * being left, then looks for a stored frame for the new one, and falls back to a default content
 * size. Nothing is stored or moved here; the plan lists what the caller has to do. SizerState
 * carries the previous layout from one call to the next, so the same state must be passed each
 * time.
 */
#include "app/shell/window_sizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace velvane::app {
namespace {

// One less than the layout's minimum content size in each direction, so with atLeast a host size
// of 1023 x 639 still passes.
constexpr FrameSize kHostThreshold{1023, 639};
constexpr FrameSize kDJThreshold{559, 639};
constexpr FrameSize kHostDefaultContent{1280, 800};
constexpr FrameSize kDJDefaultContent{720, 820};
constexpr FrameSize kChooserContent{520, 472};
constexpr FrameSize kSmallestReadable{200, 160};
constexpr double kFirstApplyWidth = 1023;

void appendNumber(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters, so 32 leave room.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    out.append(buffer.data(), end);
}

bool atLeast(const FrameRect& rect, FrameSize threshold) {
    return rect.width >= threshold.width && rect.height >= threshold.height;
}

FrameRect contentOf(const FrameRect& frame, const FrameChrome& chrome) {
    // y grows upwards, so the content's origin lies above the bottom chrome, not below the title
    // bar.
    return {frame.x + chrome.left, frame.y + chrome.bottom, frame.width - chrome.left - chrome.right,
            frame.height - chrome.top - chrome.bottom};
}

FrameSize frameSizeFor(FrameSize content, const FrameChrome& chrome) {
    return {content.width + chrome.left + chrome.right, content.height + chrome.top + chrome.bottom};
}

std::string_view keyFor(HostWindowLayout layout) {
    return layout == HostWindowLayout::dj ? kDJFrameKey : kHostFrameKey;
}

}  // namespace

std::string frameText(const FrameRect& rect) {
    std::string text = "{{";
    appendNumber(text, rect.x);
    text += ", ";
    appendNumber(text, rect.y);
    text += "}, {";
    appendNumber(text, rect.width);
    text += ", ";
    appendNumber(text, rect.height);
    text += "}}";
    return text;
}

FrameRect frameFromText(std::string_view text) {
    std::array<double, 4> numbers{};
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const char c = *at;
        if (c == '{' || c == '}' || c == ',' || c == ' ' || c == '\t' || c == '\n') {
            ++at;
            continue;
        }
        // A fifth number makes the whole text invalid. The zero rectangle returned is below the
        // smallest readable size, so readableFrame turns it into none without a separate error
        // signal.
        if (count == numbers.size()) return {};
        if (c == '+') ++at;  // from_chars takes no plus sign
        double value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        // from_chars accepts "inf" and "nan", hence the check for a finite value.
        if (error != std::errc() || !std::isfinite(value)) return {};
        numbers[count++] = value;
        at = next;
    }
    if (count != numbers.size()) return {};
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<FrameRect> readableFrame(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const FrameRect rect = frameFromText(*text);
    if (rect.width < kSmallestReadable.width || rect.height < kSmallestReadable.height) return std::nullopt;
    return rect;
}

FrameRect storedFromTopLeft(const FrameRect& topLeft, double flipHeight) noexcept {
    // With flipHeight 1080, a window at y = 100 and 800 high is stored at 1080 - 100 - 800 = 180;
    // the same sum on 180 gives 100 again.
    return {topLeft.x, flipHeight - topLeft.y - topLeft.height, topLeft.width, topLeft.height};
}

FrameRect topLeftFromStored(const FrameRect& stored, double flipHeight) noexcept {
    // The same reflection: it is its own inverse.
    return storedFromTopLeft(stored, flipHeight);
}

FrameRect clampToVisible(FrameRect rect, const std::optional<FrameRect>& visible) {
    if (!visible) return rect;
    const FrameRect& v = *visible;
    // Shrinking comes first, so that the moves below can bring both edges inside. In an area from
    // 0 to 1920, a rectangle at x = 1500 and 800 wide moves to 1120.
    rect.width = std::min(rect.width, v.width);
    rect.height = std::min(rect.height, v.height);
    if (rect.x + rect.width > v.x + v.width) rect.x = v.x + v.width - rect.width;
    if (rect.x < v.x) rect.x = v.x;
    if (rect.y + rect.height > v.y + v.height) rect.y = v.y + v.height - rect.height;
    if (rect.y < v.y) rect.y = v.y;
    return rect;
}

FrameRect sideWindowFrame(const std::optional<FrameRect>& owner, FrameSize size,
                          const std::optional<FrameRect>& visible) {
    const std::optional<FrameRect>& centre = owner ? owner : visible;
    FrameRect frame{0, 0, size.width, size.height};
    if (centre) {
        // An owner at x = 100 and 1280 wide centres a 520 wide window at 100 + 380 = 480. A window
        // wider than the owner gets a negative offset, and the clamp below pulls it back if it
        // leaves the visible area.
        frame.x = std::round(centre->x + (centre->width - size.width) / 2);
        frame.y = std::round(centre->y + (centre->height - size.height) / 2);
    }
    return clampToVisible(frame, visible);
}

FrameSize minimumContentSize(HostWindowLayout layout) noexcept {
    switch (layout) {
        case HostWindowLayout::host: return {1024, 640};
        case HostWindowLayout::dj: return {560, 640};
        case HostWindowLayout::chooser: return kChooserContent;
    }
    return kChooserContent;
}

SizerPlan planWindowSize(HostWindowLayout layout, int attempt, const std::optional<SizerWindow>& window,
                         SizerState& state, const StoredFrameReader& stored) {
    SizerPlan plan;
    if (!window) {
        // Returns before state is touched, so the first apply is still pending when a later
        // attempt finds the window.
        plan.step = attempt >= kSizerRetryLimit ? SizerPlan::Step::giveUp : SizerPlan::Step::retry;
        return plan;
    }
    const FrameRect current = window->frame;

    if (!state.didFirstApply) {
        state.didFirstApply = true;
        // A frame the desktop restored at launch is kept as the host frame.
        if (layout == HostWindowLayout::chooser && current.width >= kFirstApplyWidth) {
            plan.stores.emplace_back(kHostFrameKey, frameText(current));
        }
    }
    // The window still has the old layout's frame at this point, so it is filed under the old
    // layout's key. This must run before lastLayout is overwritten. The chooser's frame is not
    // kept, as its size is fixed.
    if (state.lastLayout && *state.lastLayout != layout && *state.lastLayout != HostWindowLayout::chooser) {
        plan.stores.emplace_back(keyFor(*state.lastLayout), frameText(current));
    }
    state.lastLayout = layout;

    plan.resizable = layout != HostWindowLayout::chooser;
    plan.content = minimumContentSize(layout);
    // The stores above are not carried out yet, but the key read here belongs to the new layout
    // and so never names a frame waiting in the same plan. An empty reader counts as nothing
    // stored.
    const auto saved = [&](std::string_view key) { return stored ? readableFrame(stored(key)) : std::nullopt; };

    FrameSize targetContent;
    switch (layout) {
        case HostWindowLayout::host: {
            if (const auto frame = saved(kHostFrameKey); frame && atLeast(*frame, kHostThreshold)) {
                plan.frame = clampToVisible(*frame, window->visibleArea);
                return plan;
            }
            // Without a usable stored frame, a window whose content is already large enough is
            // left alone: plan.frame stays none.
            if (atLeast(contentOf(current, window->chrome), kHostThreshold)) return plan;
            targetContent = kHostDefaultContent;
            break;
        }
        case HostWindowLayout::dj: {
            if (const auto frame = saved(kDJFrameKey); frame && atLeast(*frame, kDJThreshold)) {
                plan.frame = clampToVisible(*frame, window->visibleArea);
                return plan;
            }
            // The current size is not considered here, since a window coming from the larger host
            // layout would pass the DJ threshold and never shrink.
            targetContent = kDJDefaultContent;
            break;
        }
        case HostWindowLayout::chooser: targetContent = kChooserContent; break;
    }
    const FrameSize target = frameSizeFor(targetContent, window->chrome);
    // The top edge stays where it was: y grows upwards.
    const FrameRect next{current.x, current.y + current.height - target.height, target.width, target.height};
    plan.frame = clampToVisible(next, window->visibleArea);
    return plan;
}

}  // namespace velvane::app
