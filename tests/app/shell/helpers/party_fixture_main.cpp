// The application as its executable runs it (runApplication: single instance, settings, exit
// signals, the window), with a live party started for a test that drives it from another
// process: the host engine listens on loopback, unpublished and without sound devices; once
// loaded the window goes to the host role and starts the party, red plays Sync Check, and the
// first DJ who asks is seated on blue. It says on stdout what a test waits for:
//
//   port <N>          the party listens on loopback port N (red is live)
//   dj seated         the first DJ was approved
//   guests <N>        the engine counts N guests now
//
//   velvane_party_fixture          (no arguments; the environment places its folders)

// The engine's headers come before Qt's, whose `emit` keyword they would meet.
#include "engine/host_engine.h"
#include "app/helpers/loopback_host.h"

#include "app/shell/app_controller.h"
#include "app/shell/application.h"

#include <QTimer>

#include <cstdio>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    using velvane::protocol::VelvaneChannel;
    velvane::app::ApplicationHooks hooks;
    hooks.adjustHostEnvironment = [](velvane::engine::HostEngineEnvironment& env) {
        velvane::testing::useLoopbackWithoutDevices(env);
        env.localIPv4 = [] { return std::optional<std::string>(); };
    };
    hooks.loaded = [](velvane::app::AppController& controller, velvane::app::EngineRoleCommands& engines) {
        controller.chooseHost();
        controller.hostViewShown();
        engines.host()->startParty();
        // Reads the published state until the port is known and a DJ asked; GUI thread. The
        // engine goes before the timer does: the timer holds it weakly.
        auto* poll = new QTimer(&controller);
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [weak = std::weak_ptr(engines.host()), poll, announced = false,
                                                  seated = false, guests = std::size_t{0}]() mutable {
            const auto host = weak.lock();
            if (!host) return;
            const auto& state = host->state();
            if (!announced && state.party.port > 0) {
                announced = true;
                host->channels().chooseSource(velvane::protocol::VelvaneAudioSource::syncCheck(), VelvaneChannel::red);
                host->channels().startChannel(VelvaneChannel::red);
                say("port " + std::to_string(state.party.port));
            }
            if (announced && !seated && !state.djs.pendingDJs.empty()) {
                seated = true;
                const velvane::protocol::Uuid dj = state.djs.pendingDJs.front().id;  // the list changes
                host->seats().approveDJ(dj, VelvaneChannel::blue);
                say("dj seated");
            }
            if (state.guests.guests.size() != guests) {
                guests = state.guests.guests.size();
                say("guests " + std::to_string(guests));
            }
        });
        poll->start();
    };
    return velvane::app::runApplication(argc, argv, hooks);
}
