#pragma once
// One remote peer of the listener: the "connection" the network core answers a guest or DJ
// on. Every connection sends on the listening socket, so replies and audio leave from the
// port the peers talk to. The listener opens one per remote address (peer key) when that
// address first sends; it lives until it fails (the listening socket failed), is cancelled
// (the core stopped, or the peer went quiet and was swept), and a later datagram from the same
// address opens a new one.
//
// Threads: created and changed on the network queue; send() and state() are safe on any
// thread.

#include "network/socket_address.h"
#include "network/udp_socket.h"
#include "platform/clock.h"
#include "protocol/uuid.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velvane::network {

enum class PeerConnectionState : std::uint8_t { setup, ready, failed, cancelled };

class PeerConnection {
public:
    PeerConnection(std::uint64_t identity, const sockaddr_storage& remote, std::shared_ptr<UDPSocket> socket);

    // Unique per listener, never reused: tables compare connections by it.
    [[nodiscard]] std::uint64_t identity() const noexcept { return identity_; }
    // The remote address exactly as the datagrams came from it.
    [[nodiscard]] const sockaddr_storage& remote() const noexcept { return remote_; }
    [[nodiscard]] const PeerKey& key() const noexcept { return key_; }
    // The socket this connection sends on (the listening socket); null when it has none.
    [[nodiscard]] const std::shared_ptr<UDPSocket>& socket() const noexcept { return socket_; }
    // numericHostPort of the remote address, for log lines.
    [[nodiscard]] const std::string& endpointText() const noexcept { return endpointText_; }

    [[nodiscard]] PeerConnectionState state() const noexcept { return state_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isUsable() const noexcept {
        const auto s = state();
        return s == PeerConnectionState::setup || s == PeerConnectionState::ready;
    }

    // Network queue only.
    void markReady() noexcept { transition(PeerConnectionState::ready); }
    void markFailed() noexcept { transition(PeerConnectionState::failed); }
    void cancel() noexcept { transition(PeerConnectionState::cancelled); }

    // Sends one datagram to the peer from the listening socket. 0 on success, else the error
    // number (ENOTCONN once the connection failed or was cancelled, EBADF once the socket is
    // closed).
    [[nodiscard]] int send(std::span<const std::uint8_t> datagram) const;

    // Host time of the last datagram from the peer; network queue only.
    platform::HostNanos lastHeardNs = 0;
    // Host time this peer's audio from no known DJ was last answered with the session (see
    // InboundDispatcher::onDJAudio); none before. Network queue only.
    std::optional<platform::HostNanos> sessionNoticeNs;
    // The distinct guest ids this peer has introduced, at most kMaxGuestIDsPerPeer; network
    // queue only. Bounds the records one address can create, while an id it introduced may
    // come back as often as it likes (after a goodbye or a prune).
    std::vector<protocol::Uuid> guestIDsIntroduced;

private:
    void transition(PeerConnectionState next) noexcept;

    const std::uint64_t identity_;
    const sockaddr_storage remote_;
    const PeerKey key_;
    const std::string endpointText_;
    const std::shared_ptr<UDPSocket> socket_;
    std::atomic<PeerConnectionState> state_{PeerConnectionState::setup};
};

}  // namespace velvane::network
