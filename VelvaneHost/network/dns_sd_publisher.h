#pragma once
// Advertises the party on DNS-SD under a unique name, for the network core of one party.
//
// When the core starts it calls beginBonjour: the publisher browses `_velvane._udp.` in
// `local.` for 0.4 s to learn the names other hosts already use, then publishes the first
// free name (protocol::uniqueServiceName). When the daemon refuses a name as taken, that name
// joins the taken names and the next candidate is tried: at most 8 renamings, so the ninth
// refusal in a row ends it. The engine's
// reconnect action re-publishes the current name without browsing.
//
// Owning queue: the main queue. Every method, every callback and every backend event runs
// there; the publisher is created and destroyed there too. Posted work does nothing once the
// publisher is gone or Bonjour was stopped or begun again.
//
// Being advertised is not the same as having asked to be: onAdvertisedName fires on each
// request and again on the daemon's confirmation, whereas onStatus says whether the party is
// really visible (PublishStatus::advertising) and, when it is not, gives a sentence for the
// host user. Without a DNS-SD daemon the party still runs and is joined by code or QR; the
// status says so, and the publisher registers again by itself once the daemon answers.

#include "network/dns_sd_backend.h"
#include "platform/task_queue.h"
#include "protocol/uuid.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace velvane::network {

enum class PublishState {
    idle,          // not begun, or stopped
    browsing,      // learning the names in use
    registering,   // a name was requested, no answer yet
    published,     // the daemon confirmed the name: the party is visible
    notPublished,  // refused and no further name will be tried
    unavailable,   // no DNS-SD daemon answers
};

struct PublishStatus {
    PublishState state = PublishState::idle;
    std::string name;     // the name requested or confirmed; empty when idle
    std::string problem;  // for notPublished and unavailable: one sentence for the host user

    [[nodiscard]] bool advertising() const noexcept { return state == PublishState::published; }
    friend bool operator==(const PublishStatus&, const PublishStatus&) = default;
};

// The sentence for a party no DNS-SD daemon can publish: "Not visible on the network: no DNS-SD
// service (avahi-daemon) answers", the library's words in parentheses when given, and that
// guests can still join with the code or QR code.
[[nodiscard]] std::string noDnsSdServiceText(std::string_view detail = {});

class DnsSdPublisher {
public:
    static constexpr std::chrono::milliseconds browseWindow{400};
    static constexpr int maxRenameAttempts = 8;
    static constexpr const char* serviceType = "_velvane._udp.";
    static constexpr const char* serviceDomain = "local.";

    // mainQueue and backend must outlive the publisher. sessionID is the core's session id,
    // the last resort of name uniquing.
    DnsSdPublisher(platform::TaskQueue& mainQueue, DnsSdBackend& backend, protocol::Uuid sessionID);
    ~DnsSdPublisher();
    DnsSdPublisher(const DnsSdPublisher&) = delete;
    DnsSdPublisher& operator=(const DnsSdPublisher&) = delete;

    // Installed once by the owner, before beginBonjour; each may be left empty.
    std::function<void(const std::string& name)> onAdvertisedName;  // each request and each confirmation
    std::function<void(const std::string& line)> onLog;              // day-log lines
    std::function<void(const PublishStatus& status)> onStatus;       // each change of status()

    // Forgets earlier names and refusals, stops any service and browse, browses for 0.4 s, then
    // publishes the first free name on port.
    void beginBonjour(const std::string& name, std::uint16_t port);

    // Replaces the current service by one named name on port.
    void publishBonjour(std::string name, std::uint16_t port);

    // The engine's reconnect: logs, then posts a publication of advertisedName() on
    // publishPort(), keeping the taken names and the refusal count. Does nothing, and logs
    // nothing, before beginBonjour or after stopBonjour. The core calls it only while running.
    void republishBonjour();

    // Stops the browse and the service and cancels pending work: back to idle.
    void stopBonjour();

    [[nodiscard]] const std::string& advertisedName() const noexcept { return advertisedName_; }
    [[nodiscard]] const std::string& desiredName() const noexcept { return desiredBonjourName_; }
    [[nodiscard]] const std::set<std::string>& takenNames() const noexcept { return takenBonjourNames_; }
    [[nodiscard]] int collisionAttempts() const noexcept { return collisionAttempts_; }
    [[nodiscard]] std::uint16_t publishPort() const noexcept { return publishPort_; }
    [[nodiscard]] bool isBrowsing() const noexcept { return bonjourBrowser_ != nullptr; }
    [[nodiscard]] bool hasService() const noexcept { return bonjour_ != nullptr; }
    [[nodiscard]] const PublishStatus& status() const noexcept { return status_; }

private:
    void finishBrowseAndPublish();
    void onFound(const std::string& name);
    void onBrowseFailed(const DnsSdError& error);
    void onPublished(const std::string& name);
    void onPublishFailed(const std::string& refusedName, const DnsSdError& error);
    void onBackendAvailable();
    void setStatus(PublishState state, std::string name, std::string problem = {});
    void log(const std::string& line) const;
    void assertOnMain() const;

    platform::TaskQueue& main_;
    DnsSdBackend& backend_;
    const protocol::Uuid sessionID_;

    // All on the main queue.
    std::string desiredBonjourName_ = "Velvane";
    std::string advertisedName_ = "Velvane";
    std::set<std::string> takenBonjourNames_;
    std::uint16_t publishPort_ = 0;
    int collisionAttempts_ = 0;
    bool active_ = false;            // between beginBonjour and stopBonjour
    std::uint64_t generation_ = 0;   // bumped by beginBonjour and stopBonjour; stale posted work checks it
    PublishStatus status_;
    std::unique_ptr<DnsSdBrowse> bonjourBrowser_;
    std::unique_ptr<DnsSdRegistration> bonjour_;
    std::unique_ptr<DnsSdWatch> availabilityWatch_;

    // Last, so it is invalidated before anything else is torn down.
    platform::SafetyFlag safety_;
};

}  // namespace velvane::network
