/*
 * Builds the host engine and the DJ engine over one main queue and forwards each role move to one
 * of them. Construction goes from what is borrowed to what borrows it: queues and service
 * discovery, then an environment, then its engine.
 */
#include "app/shell/engine_role_commands.h"

#include "dj/role/dj_engine.h"
#include "dj/role/dj_system_environment.h"
#include "engine/engine_environment.h"
#include "engine/host_engine.h"
#include "network/avahi_dns_sd.h"

#include <utility>

namespace velvane::app {

EngineRoleCommands::EngineRoleCommands(const AdjustHostEnvironment& adjust) : queues_(std::make_unique<engine::ThreadQueueFactory>()) {
    dnsSd_ = std::make_unique<network::AvahiDnsSd>(main_);
    auto environment = engine::HostEngineEnvironment::system(main_, *queues_);
    // A raw pointer: dnsSd_ keeps the ownership. Set before adjust runs, so adjust can still
    // replace it.
    environment.dnsSd = dnsSd_.get();
    if (adjust) adjust(environment);
    host_ = engine::HostEngine::create(std::move(environment));
    // The clipboard joins with the window's models.
    djEnvironment_ = std::make_unique<dj::DJSystemEnvironment>(main_, [](const std::string&) {});
    dj_ = std::make_unique<dj::DJEngine>(djEnvironment_->makeEnvironment());
}

EngineRoleCommands::~EngineRoleCommands() {
    // Each engine goes before what it was built on; dnsSd_, queues_ and main_ follow as members.
    dj_.reset();
    djEnvironment_.reset();
    host_.reset();
}

void EngineRoleCommands::prepareHost() { host_->prepare(); }
void EngineRoleCommands::newParty() { host_->newParty(); }
void EngineRoleCommands::startDJ() { dj_->start(); }
void EngineRoleCommands::stopDJ() { dj_->stop(); }
bool EngineRoleCommands::partyLive() const { return host_->state().party.partyPhase == engine::HostPartyPhase::live; }

}  // namespace velvane::app
