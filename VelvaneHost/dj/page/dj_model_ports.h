#pragma once
// What the DJ page's model needs of the DJ engine: its published state with the observer
// list, and the operations the page calls. The engine port serves both from a live DJEngine;
// tests serve them from fixtures without one.
//
// Owning queue: the DJ engine's main queue (the GUI thread). Every call runs there.

#include "dj/role/dj_model.h"

namespace velvane::dj {

class DJEngine;

class DJStateSource {
public:
    virtual ~DJStateSource() = default;
    [[nodiscard]] virtual const DJEngineState& state() const = 0;
    // The observer must stay alive until removed.
    virtual void addObserver(DJEngineObserver* observer) = 0;
    virtual void removeObserver(DJEngineObserver* observer) = 0;
};

class DJCommands {
public:
    virtual ~DJCommands() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class DJEnginePort final : public DJStateSource, public DJCommands {
public:
    explicit DJEnginePort(DJEngine& engine) : engine_(engine) {}

    [[nodiscard]] const DJEngineState& state() const override;
    void addObserver(DJEngineObserver* observer) override;
    void removeObserver(DJEngineObserver* observer) override;
    void start() override;
    void stop() override;

private:
    DJEngine& engine_;
};

}  // namespace velvane::dj
