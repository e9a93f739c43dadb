#pragma once
// The host engine as the window's end-to-end tests run it: the network core on loopback and
// unpublished, IPv4 only, with no sound server, Wi-Fi, capture, monitor or click output. The
// machine's address (localIPv4) is left to the test.

#include "engine/engine_environment.h"
#include "network/socket_address.h"

namespace velvane::testing {

inline void useLoopbackWithoutDevices(engine::HostEngineEnvironment& env) {
    env.dnsSd = nullptr;
    env.bindAddress = network::sockaddrFromHostPort("127.0.0.1", 0);
    env.allowIPv6 = false;
    env.wifiStatus = nullptr;
    env.makeClickOutput = nullptr;
    env.makeMonitorOutput = nullptr;
    env.soundServer = nullptr;
    env.makeSystemAudioTap = nullptr;
    env.probeRecordingAccess = nullptr;
}

}  // namespace velvane::testing
