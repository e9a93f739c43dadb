/*
 * Turns a pick from the start chooser or the source menu into calls on the host, opening a panel
 * first where a folder or file is still needed. A chooser option goes from its id through a
 * freshly built request to an action, which is then performed; a menu item goes from its text
 * straight to a host call. Steps that depend on a panel live in its continuation, which holds the
 * host by reference. The chooser's dismiss callback travels along each path and runs last, while
 * the menu has none.
 */
#include "panels/channel_controls.h"

#include "panels/source_menu_rules.h"

#include <algorithm>
#include <string_view>

namespace velvane::panels {

using protocol::VelvaneAudioSource;

namespace {

// The track of a chooser's test-track option id ("testTrack-" and the UUID text).
std::optional<protocol::Uuid> testTrackOfOptionId(std::string_view optionId) {
    // The chooser's ids use a hyphen here; the menu's action texts have "testTrack:" with a colon
    // instead.
    constexpr std::string_view prefix = "testTrack-";
    if (!optionId.starts_with(prefix)) return std::nullopt;
    return protocol::Uuid::parse(optionId.substr(prefix.size()));
}

}  // namespace

void performStartChannelAction(const dj::StartChannelAction& action, ChannelControlsHost& host, FilePanels& panels,
                               std::function<void()> dismiss) {
    const auto channel = action.channel;
    switch (action.kind) {
        case dj::StartChannelAction::Kind::start:
            if (action.source == VelvaneAudioSource::crowdQueue() && !host.hasCrowdQueueFolder()) {
                panels.chooseCrowdQueueFolder([&host, channel, dismiss = std::move(dismiss)](bool chosen) {
                    if (chosen) {
                        host.setSource(VelvaneAudioSource::crowdQueue(), channel);
                        host.startChannel(channel);
                    }
                    if (dismiss) dismiss();
                });
                // Returns instead of breaking because dismiss has been moved into the
                // continuation, which calls it once the panel has closed.
                return;
            }
            host.setSource(action.source, channel);
            host.startChannel(channel);
            break;
        case dj::StartChannelAction::Kind::pickFileThenStart:
            panels.chooseTrackFile(channel, [&host, channel, dismiss = std::move(dismiss)](bool chosen) {
                // No setSource() is needed: the panel side has already given the file to the host
                // together with the channel.
                if (chosen) host.startChannel(channel);
                if (dismiss) dismiss();
            });
            return;
        case dj::StartChannelAction::Kind::assignDJ: host.assignDJ(action.djID, channel); break;
        case dj::StartChannelAction::Kind::showAssignDJEmpty: break;
    }
    if (dismiss) dismiss();
}

dj::StartChannelRequest makeStartChannelRequest(const ChannelControlsHost& host, VelvaneChannel channel,
                                                dj::StartChannelEntry entry) {
    return dj::StartChannelRequest::make(channel, entry, host.testTrackChoices(), host.assignableDJs(channel));
}

void chooseStartOption(const std::string& optionId, VelvaneChannel channel, dj::StartChannelEntry entry,
                       ChannelControlsHost& host, FilePanels& panels, std::function<void()> dismiss) {
    // The request must stay a local that outlives the search, since `it` points into its options.
    auto request = makeStartChannelRequest(host, channel, entry);
    const auto it = std::find_if(request.options.begin(), request.options.end(),
                                 [&](const dj::StartChannelOption& option) { return option.id() == optionId; });
    if (it == request.options.end()) {
        // The track is started only if the party's list still holds it; an id that doesn't parse
        // as a UUID falls through to the plain dismiss.
        if (const auto track = testTrackOfOptionId(optionId); track && host.listsTestTrack(*track)) {
            performStartChannelAction(dj::StartChannelAction::start(channel, VelvaneAudioSource::testTrack(*track)),
                                      host, panels, std::move(dismiss));
            return;
        }
        if (dismiss) dismiss();
        return;
    }
    // choose() has to come first, because the action performed is read from request.chosen.
    request.choose(*it);
    performStartChannelAction(*request.chosen, host, panels, std::move(dismiss));
}

void chooseSourceMenuItem(const std::string& action, VelvaneChannel channel, ChannelControlsHost& host,
                          FilePanels& panels, const std::function<void()>& showAssignDJ) {
    const auto parsed = parseSourceMenuAction(action);
    if (!parsed) return;
    switch (parsed->kind) {
        case SourceMenuAction::Kind::source: host.chooseSource(parsed->source, channel); return;
        case SourceMenuAction::Kind::crowdQueue:
            if (host.hasCrowdQueueFolder()) {
                host.chooseSource(VelvaneAudioSource::crowdQueue(), channel);
                return;
            }
            panels.chooseCrowdQueueFolder([&host, channel](bool chosen) {
                // After a cancel or a refused folder the channel keeps its current source.
                if (chosen) host.chooseSource(VelvaneAudioSource::crowdQueue(), channel);
            });
            return;
        case SourceMenuAction::Kind::chooseFile:
            panels.chooseTrackFile(channel, [&host, channel](bool chosen) {
                if (chosen) host.chooseSource(VelvaneAudioSource::chosenFile(), channel);
            });
            return;
        case SourceMenuAction::Kind::assignDJ: host.assignDJ(parsed->dj, channel); return;
        case SourceMenuAction::Kind::showAssignDJ:
            if (showAssignDJ) showAssignDJ();
            return;
    }
}

}  // namespace velvane::panels
