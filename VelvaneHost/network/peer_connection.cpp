/*
 * Moves a connection through its states with compare-and-swap and turns each failed send into an
 * error number. No lock is taken, so a state change on the network queue and a send elsewhere meet
 * only in the atomic state.
 */
#include "network/peer_connection.h"

#include <cerrno>

namespace velvane::network {

PeerConnection::PeerConnection(std::uint64_t identity, const sockaddr_storage& remote,
                               std::shared_ptr<UDPSocket> socket)
    : identity_(identity),
      remote_(remote),
      key_(PeerKey::of(remote)),
      endpointText_(numericHostPort(remote)),
      socket_(std::move(socket)) {}

void PeerConnection::transition(PeerConnectionState next) noexcept {
    // Failed and cancelled are final.
    auto current = state_.load(std::memory_order_acquire);
    // A failed exchange reloads current, so a late markReady() after cancel() ends the loop and
    // changes nothing.
    while (current == PeerConnectionState::setup || current == PeerConnectionState::ready) {
        if (state_.compare_exchange_weak(current, next, std::memory_order_acq_rel)) return;
    }
}

int PeerConnection::send(std::span<const std::uint8_t> datagram) const {
    if (!isUsable()) return ENOTCONN;
    if (!socket_) return EBADF;
    if (socket_->send(datagram, remote_) < 0) return errno;
    return 0;
}

}  // namespace velvane::network
