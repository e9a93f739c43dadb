#include "app/helpers/dashboard_states.h"

#include "app/helpers/model_fixtures.h"

#include <chrono>

namespace velvane::testing {

using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

extras::HostReactionBubble bubbleAt(std::uint64_t id, VelvaneChannel channel, platform::WallTime born, double xNorm,
                                    double duration, std::string emoji) {
    extras::HostReactionBubble bubble;
    bubble.id = id;
    bubble.emoji = std::move(emoji);
    bubble.channel = channel;
    bubble.born = born;
    bubble.xNorm = xNorm;
    bubble.drift = 0.08;
    bubble.size = 40;
    bubble.duration = duration;
    return bubble;
}

void fillLiveDashboard(engine::HostPublishedState& s, platform::WallTime now) {
    using std::chrono::milliseconds;
    s = engine::HostPublishedState{};
    s.party.partyPhase = engine::HostPartyPhase::live;
    s.party.mode = engine::HostMode::live;
    s.party.partyName = "Friday night";
    s.party.advertisedName = "Friday night (2)";
    s.party.chosenFileTitle = "Night Drive";

    auto& channels = s.channels.channels;
    channels[0].source = VelvaneAudioSource::system();
    channels[0].isStreaming = true;
    channels[1].source = VelvaneAudioSource::chosenFile();
    channels[1].isStreaming = true;
    s.channels.monitorMuteMask = 1;
    s.channels.monitorSoloMask = 2;
    s.channels.hearWhatCrowdHears = true;

    auto guest = [](std::uint32_t n, std::optional<VelvaneChannel> channel, std::uint16_t protocolVersion = 2) {
        engine::GuestInfo info = guestNumbered(n, "Guest " + std::to_string(n));
        info.channel = channel;
        info.protocolVersion = protocolVersion;
        return info;
    };
    s.guests.guests = {guest(1, VelvaneChannel::red), guest(2, VelvaneChannel::green), guest(3, VelvaneChannel::green),
                       guest(4, std::nullopt), guest(5, std::nullopt, 1)};

    s.party.reactionSummary.skipUnique = {
        {VelvaneChannel::red, 3}, {VelvaneChannel::green, 0}, {VelvaneChannel::blue, 0}};
    s.party.channelBubbles[VelvaneChannel::red] = {
        bubbleAt(1, VelvaneChannel::red, now - milliseconds(1250), 0.3, 2.5),
        bubbleAt(2, VelvaneChannel::red, now, 0.7, 2.5, "\xE2\x9D\xA4\xEF\xB8\x8F")};
    s.party.channelBubbles[VelvaneChannel::green] = {
        bubbleAt(3, VelvaneChannel::green, now - milliseconds(400), 0.5, 3.0)};
    s.status.status = "Streaming RED";
}

void fillClickDashboard(engine::HostPublishedState& s, platform::WallTime now) {
    fillLiveDashboard(s, now);
    s.party.mode = engine::HostMode::click;
}

}  // namespace velvane::testing
