#pragma once
// GuestNetworkLink: the DJ's one UDP conversation with the host. It moves opaque datagrams
// over one connected IPv4 UDP socket towards the host endpoint found by DNS-SD, keeps
// receiving on it, and reports everything through callbacks posted to the queue given to
// connect. It knows nothing of the message format.
//
// Each connect makes a new connection with its own id (1, 2, ...) and its own receive thread
// ("dj.link"): the thread resolves the endpoint, connects the socket and then waits for
// datagrams, so a slow name lookup never holds up the caller. The connection's states are
// synthesized: preparing at connect, ready once resolved and connected, failed on a fatal
// error, cancelled when cancelled or replaced. The link does not reconnect by itself; the
// owner retries on failed. Every connection after the first speaks from the local port of the
// one before when it can (waiting up to 200 ms for the replaced socket to close), so the host,
// which knows a DJ by its address, recognises a reconnect at once.
//
// Receive errors: ECONNREFUSED, EHOSTUNREACH and ENETUNREACH are transient (a connected UDP
// socket reports them after an ICMP error, for instance while the host restarts its socket):
// they are logged, at most once a second, and receiving goes on. Any other error is reported
// through onReceiveError and ends the connection as failed.
//
// A replaced or cancelled connection's late events are told apart: its datagrams are never
// delivered once it is no longer current, and its state events carry its id with current
// false, so they cannot act on the new session.
//
// Threads: connect, cancel and send are safe on any thread (one lock guards the current
// connection; send copies it and writes without blocking, so the audio path never waits on a
// name lookup). Callbacks run only on the queue given to connect, which must outlive the link.
// close() and the destructor cancel and join every receive thread; events still queued then do
// nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "platform/status.h"
#include "platform/task_queue.h"

namespace velvane::dj {

using LinkConnectionID = std::uint64_t;  // 0: none

enum class DJLinkState : std::uint8_t { preparing, ready, failed, cancelled };

// "preparing", "ready", "failed", "cancelled".
[[nodiscard]] std::string_view text(DJLinkState state) noexcept;

struct DJLinkEndpoint {
    std::string host;  // numeric IPv4 address or a name resolved to IPv4
    std::uint16_t port = 0;

    // "host:port".
    [[nodiscard]] std::string text() const;
};

struct DJLinkStateEvent {
    DJLinkState state = DJLinkState::preparing;
    LinkConnectionID connection = 0;
    bool current = false;  // the connection was still the link's current one when delivered
    std::optional<platform::Error> error;  // failed only
};

// Receive errors after which a connected UDP socket still works.
[[nodiscard]] bool isTransientReceiveError(int code) noexcept;

class GuestNetworkLink {
public:
    struct Callbacks {
        std::function<void(const DJLinkStateEvent&)> onState;
        // Only for the current connection; a zero-byte datagram is delivered too.
        std::function<void(std::span<const std::uint8_t>, LinkConnectionID)> onDatagram;
        std::function<void(const platform::Error&, LinkConnectionID)> onReceiveError;
        std::function<void(std::string_view)> onLog;
    };

    explicit GuestNetworkLink(Callbacks callbacks);
    ~GuestNetworkLink();
    GuestNetworkLink(const GuestNetworkLink&) = delete;
    GuestNetworkLink& operator=(const GuestNetworkLink&) = delete;

    // Cancels the current connection, if any, and starts a new one; its id.
    LinkConnectionID connect(const DJLinkEndpoint& endpoint, platform::TaskQueue& queue);
    // One datagram on the current connection; dropped without a report before ready, after
    // cancel, or when the send fails.
    void send(std::span<const std::uint8_t> bytes);
    // Ends the current connection; the link is idle until the next connect.
    void cancel();
    // The owner's teardown: cancels and joins every receive thread, and from now on no
    // callback starts, not even for events already queued (one running on the queue at the
    // call still finishes: the owner waits for its queue after this before it goes).
    void close();

    [[nodiscard]] LinkConnectionID currentConnection() const;

private:
    struct Connection;
    struct Shared;

    void reapFinished() VELVANE_REQUIRES(mutex_);

    std::shared_ptr<Shared> shared_;
    mutable platform::Mutex mutex_;
    std::shared_ptr<Connection> current_ VELVANE_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<Connection>> connections_ VELVANE_GUARDED_BY(mutex_);  // threads not yet joined
    LinkConnectionID nextID_ VELVANE_GUARDED_BY(mutex_) = 1;
};

}  // namespace velvane::dj
