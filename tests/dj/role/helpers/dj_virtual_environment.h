#pragma once
// A DJ environment on a virtual-time loop with no devices: the queues and the clocks, and a
// day log when one is given. For the DJ engine's areas tested on their own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dj/role/dj_environment.h"
#include "platform/virtual_time_loop.h"

namespace velvane::dj::test {

inline DJEnvironment virtualEnvironment(platform::VirtualTimeLoop& loop, platform::TaskQueue& main,
                                        std::vector<std::string>* dayLog = nullptr) {
    DJEnvironment env;
    env.mainQueue = &main;
    env.makeQueue = [&loop](std::string label, platform::QueuePriority priority) -> platform::TaskQueue& {
        return loop.makeQueue(std::move(label), priority);
    };
    env.clock = &loop.clock();
    env.wallClock = &loop.clock();
    if (dayLog) env.dayLog = [dayLog](std::string_view line) { dayLog->emplace_back(line); };
    return env;
}

}  // namespace velvane::dj::test
