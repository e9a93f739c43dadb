#pragma once
// What the network core reports to the engine and asks of it, and the click track's play
// state it hands to every guest that says hello.

#include "network/host_guest_record.h"
#include "network/socket_address.h"
#include "platform/status.h"
#include "protocol/audio_packet.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velvane::network {

struct PublishStatus;

// The click track's play state, given to every guest that says hello.
struct HostPlayState {
    std::uint64_t startHostNs = 0;
    std::uint32_t bpm = 0;
    std::uint32_t beats = 0;
    std::uint32_t epoch = 0;
    friend bool operator==(const HostPlayState&, const HostPlayState&) = default;
};

// What the core reports to the engine and asks of it. Each member is optional; one that is
// not installed is skipped (a provider then answers 0, or no seat). Unless noted, callbacks
// and providers run on the network queue and must not block.
struct HostNetworkCallbacks {
    std::function<void(const std::vector<HostGuestRecord>& guests)> onGuestsChanged;  // at most every 0.25 s
    std::function<void(std::uint16_t port)> onListen;                                 // start's calling thread
    std::function<void(const std::string& name)> onAdvertisedName;                   // main queue
    std::function<void(const std::string& line)> onLog;  // any queue the core logs from
    std::function<void(const PublishStatus& status)> onPublishStatus;                 // main queue
    // The core can no longer do its work: the listener's reader ended, so nothing a guest or
    // DJ sends is received any more. Network queue.
    std::function<void(const platform::Error& error)> onError;

    std::function<void(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel)> onReaction;
    std::function<void(const protocol::VelvaneMessage& message, const protocol::Uuid& sender, const std::string& name)>
        onQueueMessage;
    std::function<void(const protocol::SongRequestWire& request)> onSongRequest;
    std::function<void(const protocol::Uuid& guest, std::optional<protocol::VelvaneChannel> channel)> onSubscribe;
    // `sender`: the address the hello came from (the DJ's lines are bounded per address).
    std::function<void(const protocol::Uuid& dj, const std::string& name, const PeerKey& sender)> onDJHello;
    std::function<void(const protocol::Uuid& dj, const protocol::VelvaneAudioFrame& frame)> onDJAudioFrame;
    std::function<void(const protocol::Uuid& dj)> onDJLeave;
    std::function<void(const protocol::DJControlWire& control)> onDJControl;
    // A registered DJ's clock-sync request, from its own address. A DJ sends one a second for
    // as long as it holds a link, paused or not: proof that it is still there.
    std::function<void(const protocol::Uuid& dj)> onDJSyncRequest;
    // A guestMute, guestKick or guestHardResync from a seated DJ about a guest of its channel.
    std::function<void(const protocol::Uuid& dj, const protocol::VelvaneMessage& message)> onDJGuestModeration;
    std::function<void(const protocol::GuestHardResyncWire& record)> onGuestHardResync;

    // Providers.
    std::function<protocol::ChannelMask()> channelsLive;           // channels streaming now
    std::function<protocol::ChannelMask()> acceptingRequestsMask;  // channels taking song requests
    // The channel whose seat the DJ holds; none for a pending or unknown DJ.
    std::function<std::optional<protocol::VelvaneChannel>(const protocol::Uuid& dj)> djSeat;
    // Whether the party lists the DJ (waiting or seated). Installed, the core acknowledges the
    // hello of a listed DJ only: the party answers the hello that lists a DJ itself, and a DJ
    // it does not take hears nothing. Not installed, every hello the core takes is answered.
    std::function<bool(const protocol::Uuid& dj)> djListed;
};

}  // namespace velvane::network
