#pragma once
// What the scripted core tests share: the names they use, and a fixture that starts a core in
// virtual time with its events recorded.
#include "network/helpers/core_events.h"
#include "network/helpers/core_harness.h"

#include <gtest/gtest.h>

namespace velvane::network::testing {

// The names a core test uses; `using namespace testing::core_names;` brings them in.
namespace core_names {
using namespace std::chrono_literals;
using protocol::Uuid;
using protocol::VelvaneChannel;
using protocol::VelvaneMessage;
using M = protocol::VelvaneMessage;
using ::velvane::network::testing::CoreEvents;
using ::velvane::network::testing::CoreHarness;
using ::velvane::network::testing::ScriptedPeer;
using ::velvane::network::testing::Timing;
}  // namespace core_names

// A started core in virtual time whose callbacks feed `events`.
class StartedCoreTest : public ::testing::Test {
protected:
    StartedCoreTest() : h(Timing::virtualTime) {
        h.installCallbacks(events.callbacks());
        EXPECT_TRUE(h.start().ok());
    }

    CoreEvents events;
    CoreHarness h;
};

}  // namespace velvane::network::testing
