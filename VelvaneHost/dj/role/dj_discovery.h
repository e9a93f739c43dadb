#pragma once
// DJDiscovery: the parties found on the network and what the page says of this computer's
// network: the sorted party list and its log lines, the hint when none is found, the 2 s
// status tick, and the network check (Wi-Fi name and signal, interface, subnet), whose
// queries run on the probe queue and whose reading is graded here.
//
// Owning queue: main.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dj/role/dj_engine_core.h"
#include "platform/task_queue.h"

namespace velvane::dj {

class DJDiscovery {
public:
    explicit DJDiscovery(DJEngineCore& core);
    DJDiscovery(const DJDiscovery&) = delete;
    DJDiscovery& operator=(const DJDiscovery&) = delete;

    // Once, at the engine's first start: the browser's results come here.
    void wire();
    // Browses unless it already does.
    void beginBrowsing();
    // Browses afresh (the manual retry without a party).
    void browseAgain();
    // The status tick, unless it runs.
    void startStatusTick();
    // Browsing and the status tick end.
    void stop();
    [[nodiscard]] bool statusTickRunning() const;

    // Reads the network on the probe queue and publishes its grade; a request while one is
    // on its way is folded into one more. preferRSSI grades by the Wi-Fi's signal (no link).
    void checkNetwork(bool preferRSSI);
    // The host's address and the sync jitter, for the next readings.
    void setHost(std::optional<std::string> ipv4);
    void setJitter(std::uint64_t jitterNs);
    // The party's address as the browse lists it now under its name (a host that restarted
    // is back on another port), else `known`; and the browse looks the name up again.
    [[nodiscard]] DJLinkEndpoint currentEndpoint(const std::string& name, const DJLinkEndpoint& known);
    // The address the party list holds under the name, if it holds one with an address.
    [[nodiscard]] std::optional<DJLinkEndpoint> listedEndpoint(const std::string& name) const;
    // The hint after a failed attempt.
    [[nodiscard]] std::string networkHint(bool connectFailed, bool timedOut) const;
    // The no-party hint, after a while on the join screen with nothing found.
    void updateBrowseHint();
    // Told, on the main queue, after each new party list is published. Set once, while the
    // engine is made.
    void setPartiesListener(std::function<void()> listener);

private:
    void publishParties(std::vector<DJDiscoveredParty> parties);
    void statusTick();
    void applyNetworkReading(bool preferRSSI, const DJNetworkReading& reading);

    DJEngineCore& core_;
    platform::TaskQueue& main_;
    const std::shared_ptr<DJNetworkProbe> probe_;  // used on the probe queue only

    std::vector<std::string> lastBrowseNames_ VELVANE_GUARDED_BY(main_);
    std::function<void()> partiesListener_;  // set once while the engine is made; called on main
    platform::WallTime browseStartedAt_ VELVANE_GUARDED_BY(main_);
    std::optional<std::string> hostIPv4_ VELVANE_GUARDED_BY(main_);
    std::uint64_t jitterNs_ VELVANE_GUARDED_BY(main_) = 0;
    platform::TimerHandle statusTimer_ VELVANE_GUARDED_BY(main_);
    bool probeInFlight_ VELVANE_GUARDED_BY(main_) = false;
    std::optional<bool> probeAgain_ VELVANE_GUARDED_BY(main_);  // preferRSSI of a folded request
};

}  // namespace velvane::dj
