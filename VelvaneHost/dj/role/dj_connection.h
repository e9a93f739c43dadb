#pragma once
// DJConnection: reaching a party and staying with it: the person's connect, the attempts
// with back-off (at most kMaxConnectAttempts in a row without the host acknowledging one),
// the give-up, the manual retry, leaving, and what the link reports (ready, failed, the
// handshake timed out, the host lost or restarted, the round trip and the loss of sync
// replies). A seat that is lost drops its capture and asks again.
//
// Owning queue: main.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dj/role/dj_crowd_desk.h"
#include "dj/role/dj_discovery.h"
#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_link.h"
#include "dj/role/dj_seat_holder.h"
#include "dj/role/dj_sending.h"

namespace velvane::dj {

class DJConnection final : public DJLinkEvents {
public:
    struct Areas {
        DJLink& link;
        DJDiscovery& discovery;
        DJSeatHolder& seat;
        DJCrowdDesk& crowd;
        DJSending& sending;
    };
    // Registers itself for the link's events.
    DJConnection(DJEngineCore& core, Areas areas);
    DJConnection(const DJConnection&) = delete;
    DJConnection& operator=(const DJConnection&) = delete;
    // attempt 1 is the person's own; reason goes to the log. Every attempt goes to the
    // address the browse lists under the chosen party's name now, or the last one known.
    void connect(const DJDiscoveredParty& chosen, std::int64_t attempt, const std::string& reason);
    void retry();
    void leave(bool notifyHost);

    // DJLinkEvents.
    void linkReady(std::optional<std::string> hostIPv4) override;
    void linkFailed(const std::string& description) override;
    void linkCancelled() override;
    void handshakeTimedOut() override;
    void hostLost(const std::string& reason, std::string_view lastError) override;
    void helloAcknowledged() override;
    void roundTrip(std::uint64_t rttNs, std::uint64_t jitterNs) override;
    void syncCounts(std::uint32_t sent, std::uint32_t got) override;

private:
    // A reconnect waiting out its back-off, with its attempt and reason.
    struct Scheduled {
        std::int64_t attempt = 0;
        std::string reason;
    };
    // The party list changed: a party waited for is asked at once where it is listed anew.
    void partiesChanged();
    void dropSeatAndRetry(const std::string& reason);
    void retryAfterFailure(const std::string& reason);

    DJEngineCore& core_;
    platform::TaskQueue& main_;
    Areas areas_;

    std::optional<DJDiscoveredParty> pendingParty_ VELVANE_GUARDED_BY(main_);
    std::uint64_t retryGeneration_ VELVANE_GUARDED_BY(main_) = 0;
    std::optional<Scheduled> scheduled_ VELVANE_GUARDED_BY(main_);
    // The host acknowledged this attempt's hello: it was reached, so a failure after it
    // begins a new run of attempts.
    bool helloAcknowledged_ VELVANE_GUARDED_BY(main_) = false;
    bool timedOut_ VELVANE_GUARDED_BY(main_) = false;
    bool connectFailed_ VELVANE_GUARDED_BY(main_) = false;
};

}  // namespace velvane::dj
