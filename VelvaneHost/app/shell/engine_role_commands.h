#pragma once
// The application's two engines and the role moves over them: the one host engine (made on
// the Qt main-thread queue, prepared when the host window first appears) and the one DJ engine
// (started by the DJ page, stopped when the user goes back). Both live until the process ends.
//
// GUI thread: construct, use and destroy there, after the QGuiApplication exists.

#include "app/shell/role_flow.h"
#include "app/shell/qt_main_thread.h"

#include <functional>
#include <memory>

namespace velvane::engine {
class HostEngine;
struct HostEngineEnvironment;
class ThreadQueueFactory;
}  // namespace velvane::engine
namespace velvane::network {
class AvahiDnsSd;
}
namespace velvane::dj {
class DJEngine;
class DJSystemEnvironment;
}  // namespace velvane::dj

namespace velvane::app {

class EngineRoleCommands final : public RoleCommands {
public:
    // `adjust` makes the last changes to the host engine's system environment before the
    // engine is built (a test binds loopback and leaves out the devices); none: as it is.
    using AdjustHostEnvironment = std::function<void(engine::HostEngineEnvironment&)>;
    explicit EngineRoleCommands(const AdjustHostEnvironment& adjust = {});
    ~EngineRoleCommands() override;

    void prepareHost() override;
    void newParty() override;
    void startDJ() override;
    void stopDJ() override;
    [[nodiscard]] bool partyLive() const override;

    // For the window's models, which read the engines' published state and call their
    // operations; both live as long as this object.
    [[nodiscard]] platform::TaskQueue& mainQueue() { return main_; }
    [[nodiscard]] const std::shared_ptr<engine::HostEngine>& host() const { return host_; }
    [[nodiscard]] dj::DJEngine& dj() { return *dj_; }

private:
    QtMainThread main_;
    std::unique_ptr<engine::ThreadQueueFactory> queues_;
    std::unique_ptr<network::AvahiDnsSd> dnsSd_;
    std::shared_ptr<engine::HostEngine> host_;
    std::unique_ptr<dj::DJSystemEnvironment> djEnvironment_;
    std::unique_ptr<dj::DJEngine> dj_;
};

}  // namespace velvane::app
