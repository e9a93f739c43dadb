#pragma once
// A guest or DJ on loopback for network tests: a UDP socket of its own that speaks the
// protocol through the project's codec. It sends messages (one per datagram, several in one
// datagram, or raw bytes) to the host's port and reads what comes back, with bounded waits.
//
// `pump` is called between short polls while waiting, so a test driving a virtual-time loop
// keeps that loop running; with real queues it is left empty. A wait for what must come is
// bounded by kHangBound; a short window is only for "nothing (more) came".

#include "network/socket_address.h"
#include "platform/helpers/hang_bound.h"
#include "protocol/velvane_message.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velvane::network::testing {

using Pump = std::function<void()>;
using velvane::testing::kHangBound;

class ScriptedPeer {
public:
    // host: "127.0.0.1" or "::1".
    explicit ScriptedPeer(const std::string& host = "127.0.0.1", protocol::Uuid id = protocol::Uuid::random())
        : id_(id), host_(host) {
        auto local = sockaddrFromHostPort(host, 0);
        if (!local) throw std::runtime_error("bad loopback host");
        fd_ = ::socket(local->ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&*local), sockaddrLength(*local)) != 0) {
            throw std::runtime_error("bind failed");
        }
        socklen_t length = sizeof(address_);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~ScriptedPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    [[nodiscard]] const protocol::Uuid& id() const noexcept { return id_; }
    // The peer's socket, for tests that tune or drain it themselves.
    [[nodiscard]] int fd() const noexcept { return fd_; }
    // This peer's own address (AF_INET or AF_INET6, as bound).
    [[nodiscard]] const sockaddr_storage& address() const noexcept { return address_; }
    [[nodiscard]] std::uint16_t port() const noexcept { return sockaddrPort(address_); }
    // How the host prints this peer in log lines.
    [[nodiscard]] std::string endpointText() const {
        return address_.ss_family == AF_INET ? "::ffff:" + host_ + ":" + std::to_string(port())
                                             : host_ + ":" + std::to_string(port());
    }

    // Points later sends at the host's listening port on the same loopback address.
    void target(std::uint16_t hostPort) { hostPort_ = hostPort; }

    // The phone's app is gone while the phone stays: the host's datagrams to this port are
    // refused as by a closed port (the socket, tied to its own address, takes nothing from the
    // host), yet the port stays this peer's. A closed socket's port is the system's to hand out
    // again, and on a busy machine another program's socket may take it and swallow the host's
    // datagrams for good. True when tied.
    bool vanish() const {
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address_), sockaddrLength(address_)) == 0;
    }
    // The app is back on its port: tied to the host's port instead, the socket takes the host's
    // datagrams again (untying would give the port up, as it was never bound by number). True
    // when tied.
    bool comeBack() const {
        const auto host = sockaddrFromHostPort(host_, hostPort_);
        return host && ::connect(fd_, reinterpret_cast<const sockaddr*>(&*host), sockaddrLength(*host)) == 0;
    }

    void sendRaw(const std::vector<std::uint8_t>& bytes) const {
        auto to = sockaddrFromHostPort(host_, hostPort_);
        (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&*to),
                       sockaddrLength(*to));
    }
    void send(const protocol::VelvaneMessage& message) const { sendRaw(message.encode().value()); }
    // Several messages in one datagram.
    void sendTogether(const std::vector<protocol::VelvaneMessage>& messages) const {
        std::vector<std::uint8_t> bytes;
        for (const auto& message : messages) {
            auto one = message.encode().value();
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        sendRaw(bytes);
    }

    // The next datagram within timeout, with its sender port.
    std::optional<std::vector<std::uint8_t>> receiveRaw(std::chrono::milliseconds timeout, const Pump& pump = {},
                                                        std::uint16_t* fromPort = nullptr) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            pollfd fds{fd_, POLLIN, 0};
            if (::poll(&fds, 1, pump ? 1 : 20) > 0) {
                sockaddr_storage from{};
                socklen_t length = sizeof(from);
                const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n >= 0) {
                    if (fromPort) *fromPort = sockaddrPort(from);
                    buffer.resize(static_cast<std::size_t>(n));
                    return buffer;
                }
            }
            if (pump) pump();
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        }
    }

    // The next message of kind T within timeout, skipping other kinds.
    template <class T>
    std::optional<T> receiveKind(std::chrono::milliseconds timeout, const Pump& pump = {}) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto bytes = receiveRaw(left, pump);
            if (!bytes) return std::nullopt;
            for (auto& message : protocol::VelvaneMessage::decodeAll(*bytes)) {
                if (const auto* wanted = message.as<T>()) return *wanted;
            }
        }
    }

    // The next message of kind T, which must come: waits at most kHangBound.
    template <class T>
    std::optional<T> receiveKind(const Pump& pump = {}) const {
        return receiveKind<T>(kHangBound, pump);
    }

    // Every datagram that arrives within window (the window always runs out: use for "nothing
    // more came").
    std::vector<std::vector<std::uint8_t>> collect(std::chrono::milliseconds window, const Pump& pump = {}) const {
        std::vector<std::vector<std::uint8_t>> all;
        const auto deadline = std::chrono::steady_clock::now() + window;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return all;
            if (auto bytes = receiveRaw(left, pump)) all.push_back(std::move(*bytes));
        }
    }

    // Every datagram until those so far satisfy `enough` (within kHangBound: then what came),
    // and then whatever else arrives within `more`, so a check of the whole sees any extra.
    std::vector<std::vector<std::uint8_t>> collectUntil(
        const std::function<bool(const std::vector<std::vector<std::uint8_t>>&)>& enough, const Pump& pump = {},
        std::chrono::milliseconds more = std::chrono::milliseconds(100)) const {
        std::vector<std::vector<std::uint8_t>> all;
        const auto deadline = std::chrono::steady_clock::now() + kHangBound;
        while (!enough(all) && std::chrono::steady_clock::now() < deadline) {
            if (auto bytes = receiveRaw(std::chrono::milliseconds(100), pump)) all.push_back(std::move(*bytes));
        }
        for (auto& bytes : collect(more, pump)) all.push_back(std::move(bytes));
        return all;
    }

    // Guest lines of the protocol.
    void hello(const std::string& name = "Phone", std::uint16_t protocolVersion = 1) const {
        send(protocol::VelvaneMessage::Hello{id_, name, protocolVersion, "2.1", "77"});
    }
    void subscribe(std::uint8_t channel) const { send(protocol::VelvaneMessage::Subscribe{id_, channel}); }
    void syncRequest(std::uint64_t t0) const { send(protocol::VelvaneMessage::SyncRequest{id_, t0}); }
    void djHello(const std::string& name = "Booth") const { send(protocol::VelvaneMessage::DJHello{id_, name}); }

private:
    protocol::Uuid id_;
    std::string host_;
    int fd_ = -1;
    sockaddr_storage address_{};
    std::uint16_t hostPort_ = 0;
};

// The messages of kind T among datagrams, in arrival order.
template <class T>
std::vector<T> messagesOf(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::vector<T> out;
    for (const auto& bytes : datagrams) {
        for (auto& message : protocol::VelvaneMessage::decodeAll(bytes)) {
            if (const auto* wanted = message.as<T>()) out.push_back(*wanted);
        }
    }
    return out;
}

}  // namespace velvane::network::testing
