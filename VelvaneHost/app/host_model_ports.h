#pragma once
// What the host window's model needs of the host engine, as two small interfaces: its
// published state with the observer list, and the operations the window calls. The engine
// port below serves both from a live HostEngine; tests serve them from fixtures without one.
//
// Owning queue: main, like the engine's published state. Every call runs there.

#include "engine/published_state.h"
#include "protocol/channel.h"

#include <memory>
#include <optional>
#include <string>

namespace velvane::engine {
class HostEngine;
}

namespace velvane::app {

class HostStateSource {
public:
    virtual ~HostStateSource() = default;
    [[nodiscard]] virtual const engine::HostPublishedState& state() const = 0;
    // The observer is told on the main queue, after each edit, which group changed; it must
    // stay alive until removed.
    virtual void addObserver(engine::EngineStateObserver* observer) = 0;
    virtual void removeObserver(engine::EngineStateObserver* observer) = 0;
    // --- host window: the end card ---
    // Seconds since the published start of the party (its start time and the wall clock); 0
    // before the party starts.
    [[nodiscard]] virtual double partyElapsed() const = 0;
};

class HostCommands {
public:
    virtual ~HostCommands() = default;
    virtual void prepare() = 0;
    virtual void newParty() = 0;
    virtual void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) = 0;
    virtual void setShowSuperlatives(bool show) = 0;
    virtual void republishBonjour() = 0;
    virtual void recheckScreenCapturePermission() = 0;
    // --- host window: setup and the DJ swap dialog ---
    virtual void setDraftPartyName(std::string name) = 0;
    virtual void startParty() = 0;
    virtual void confirmDJSwap() = 0;
    virtual void cancelDJSwap() = 0;
};

// Both, over the one host engine of the process.
class HostEnginePort final : public HostStateSource, public HostCommands {
public:
    explicit HostEnginePort(std::shared_ptr<engine::HostEngine> engine);

    [[nodiscard]] const engine::HostPublishedState& state() const override;
    void addObserver(engine::EngineStateObserver* observer) override;
    void removeObserver(engine::EngineStateObserver* observer) override;
    [[nodiscard]] double partyElapsed() const override;

    void prepare() override;
    void newParty() override;
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) override;
    void setShowSuperlatives(bool show) override;
    void republishBonjour() override;
    void recheckScreenCapturePermission() override;
    void setDraftPartyName(std::string name) override;
    void startParty() override;
    void confirmDJSwap() override;
    void cancelDJSwap() override;

private:
    const std::shared_ptr<engine::HostEngine> engine_;
};

}  // namespace velvane::app
