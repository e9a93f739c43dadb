#pragma once
// A look inside a network core for tests: its tables, and a way to feed it datagrams without a
// socket. Every call runs on the core's network queue and waits for it (never call from that
// queue).

#include "network/host_network_core.h"
#include "network/inbound_dispatcher.h"
#include "network/peer_log_limiter.h"
#include "network/peer_table.h"
#include "network/recent_frames.h"
#include "network/replay_ledger.h"
#include "network/udp_listener.h"

#include <memory>
#include <optional>

namespace velvane::network {

class HostNetworkCoreProbe {
public:
    explicit HostNetworkCoreProbe(HostNetworkCore& core) : core_(core) {}

    struct TableSizes {
        std::size_t guests = 0;
        std::size_t connections = 0;
        std::size_t connectionsByGuest = 0;
        std::size_t connectionsByPeer = 0;  // one table with the connections: the same count
        std::size_t djs = 0;
        std::size_t djAddresses = 0;
        std::size_t reassemblers = 0;
        std::size_t partialFrames = 0;
        std::size_t perIDLimiters = 0;
        std::size_t kickCooldown = 0;
        std::size_t replayLedger = 0;  // guests whose frames had are remembered
    };

    [[nodiscard]] TableSizes tableSizes() const {
        TableSizes sizes;
        onNet([&] {
            const auto t = core_.table_->sizes();
            sizes.guests = t.guests;
            sizes.connections = t.connections;
            sizes.connectionsByGuest = t.connectionsByGuest;
            sizes.connectionsByPeer = t.connections;
            sizes.djs = t.djs;
            sizes.djAddresses = t.djAddresses;
            sizes.reassemblers = t.reassemblers;
            sizes.partialFrames = t.partialFrames;
            sizes.perIDLimiters = t.perIDEntries + core_.peerLog_->size();
            sizes.kickCooldown = t.kickCooldown;
            sizes.replayLedger = core_.replayLedger_->size();
        });
        return sizes;
    }

    // Copies of the whole guest table made for the snapshot so far.
    [[nodiscard]] std::uint64_t guestTableCopies() const { return core_.guestTableCopies_.load(); }

    [[nodiscard]] std::optional<HostGuestRecord> guestRecord(const protocol::Uuid& id) const {
        std::optional<HostGuestRecord> record;
        onNet([&] {
            if (const auto* found = core_.table_->findGuest(id)) record = *found;
        });
        return record;
    }

    [[nodiscard]] bool isDJ(const protocol::Uuid& id) const {
        bool dj = false;
        onNet([&] { dj = core_.table_->isDJ(id); });
        return dj;
    }

    // The id last heard on the connection of this peer address (a DJ's first).
    [[nodiscard]] std::optional<protocol::Uuid> djIDForConnectionOf(const sockaddr_storage& peer) const {
        std::optional<protocol::Uuid> id;
        onNet([&] {
            if (auto connection = core_.table_->connectionAt(PeerKey::of(peer))) {
                id = core_.table_->idOnConnection(connection);
            }
        });
        return id;
    }

    [[nodiscard]] std::shared_ptr<PeerConnection> connectionFor(const sockaddr_storage& address) const {
        std::shared_ptr<PeerConnection> connection;
        onNet([&] { connection = core_.table_->connectionFor(address); });
        return connection;
    }

    // Hands one datagram to the dispatcher as if the listener had read it.
    void feed(const ReceivedDatagram& datagram) const {
        onNet([&] { core_.dispatcher_->receive(datagram); });
    }

    // The channel's remembered frames, oldest first (the last 50 handed to sendAudio), each
    // read back from the datagrams it went out as. Any thread.
    [[nodiscard]] std::vector<protocol::VelvaneAudioFrame> recentFrames(protocol::VelvaneChannel channel) const {
        std::vector<protocol::VelvaneAudioFrame> out;
        for (const auto& sent : core_.recentFrames_->frames(channel)) {
            protocol::VelvaneAudioFrame frame;
            for (std::size_t i = 0; i < sent->count(); ++i) {
                for (auto& message : protocol::VelvaneMessage::decodeAll(sent->datagram(i))) {
                    const auto* audio = message.as<protocol::VelvaneMessage::Audio>();
                    if (!audio) continue;
                    frame.channel = audio->packet.channel;
                    frame.codec = audio->packet.codec;
                    frame.sequence = audio->packet.sequence;
                    frame.presentationNs = audio->packet.presentationNs;
                    frame.pcm.insert(frame.pcm.end(), audio->packet.payload.begin(), audio->packet.payload.end());
                }
            }
            out.push_back(std::move(frame));
        }
        return out;
    }

private:
    template <class Fn>
    void onNet(Fn fn) const {
        core_.netQueue_.sync([&] { fn(); });
    }

    HostNetworkCore& core_;
};

}  // namespace velvane::network
