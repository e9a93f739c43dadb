#pragma once
// The host engine's environment as the engine benchmarks build it: the system clocks, one
// listener on IPv4 loopback, and the day log's lines handed to `dayLog` (dropped when none).
#include "engine/engine_environment.h"
#include "network/socket_address.h"

#include <functional>
#include <string>

namespace velvane::bench {

inline engine::HostEngineEnvironment loopbackEngineEnvironment(platform::TaskQueue& main,
                                                               engine::EngineQueueFactory& factory,
                                                               platform::UserDefaults& defaults,
                                                               std::function<void(const std::string&)> dayLog = {}) {
    engine::HostEngineEnvironment env(main, factory, platform::systemHostClock(), platform::systemWallClock(), defaults,
                                      {}, "bench");
    env.bindAddress = network::sockaddrFromHostPort("127.0.0.1", 0);
    env.allowIPv6 = false;
    env.dayLog = dayLog ? std::move(dayLog) : [](const std::string&) {};
    return env;
}

}  // namespace velvane::bench
