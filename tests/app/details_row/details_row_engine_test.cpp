// The dashboard's details sub-model over a real host engine on loopback (virtual time): the
// engine port carries its operations. A scripted DJ asks for a channel and is approved onto
// the one its button names, is kicked off it (a kick of a channel no DJ holds does nothing);
// diagnostics copied mark the panel; the monitor's buttons reach the engine's masks.
// The engine's headers before Qt's: a member named emit meets Qt's macro otherwise.
#include "engine/helpers/controls_fakes.h"
#include "engine/helpers/seats_dj.h"

#include "app/host_window/host_model.h"
#include "app/common/host_model_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace velvane::app {
namespace {

using namespace std::chrono_literals;
using engine::testing::ControlDevices;
using engine::testing::EngineFixture;
using protocol::VelvaneChannel;
namespace seats = engine::testing::seats;

class DetailsRowOverEngine : public ::testing::Test {
protected:
    DetailsRowOverEngine() : f(engine::testing::controlsOptions(devices)) {
        f.prepare();
        f.startParty("Roof");
        f.onMain([&](engine::HostEngine& e) {
            e.setMode(engine::HostMode::live);
            port = std::make_unique<HostEnginePort>(f.engine);
            model = std::make_unique<HostModel>(e.mainQueue(), *port, *port);
        });
        f.runDue();
    }
    ~DetailsRowOverEngine() override {
        f.onMain([&](engine::HostEngine&) {
            model.reset();
            port.reset();
        });
    }
    template <class Fn>
    void onMain(Fn fn) {
        f.onMain([&](engine::HostEngine&) { fn(); });
    }

    ControlDevices devices;
    EngineFixture f;
    std::unique_ptr<HostEnginePort> port;
    std::unique_ptr<HostModel> model;
};

TEST_F(DetailsRowOverEngine, ADJIsApprovedOntoItsButtonsChannelAndKickedOffIt) {
    auto booth = seats::dj(f, "Booth");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 1; }));
    f.runDue();
    QString id;
    onMain([&] {
        auto* requests = model->detailsRow()->djRequests();
        ASSERT_EQ(requests->rowCount(), 1);
        id = requests->data(requests->index(0), DJRequestRows::djId).toString();
        model->detailsRow()->approveDJ(id, 1);
    });
    auto decision = booth.decision(f);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->status, 1);
    EXPECT_EQ(decision->channel, 1);
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.remoteDJs.size() == 1; }));

    // Blue is nobody's: nothing is sent, nobody leaves.
    onMain([&] { model->detailsRow()->kickDJ(2); });
    EXPECT_TRUE(booth.decisions(f).empty());
    EXPECT_EQ(f.state().djs.remoteDJs.size(), 1u);

    onMain([&] { model->detailsRow()->kickDJ(1); });
    decision = booth.decision(f);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->status, 3);
    EXPECT_EQ(decision->reason, static_cast<std::uint8_t>(protocol::DJDecisionReason::hostDenied));
    EXPECT_TRUE(f.waitUntil([&] { return f.state().djs.remoteDJs.empty(); }));
}

TEST_F(DetailsRowOverEngine, CopiedDiagnosticsMarkThePanelAndTheMonitorButtonsReachTheEngine) {
    onMain([&] {
        EXPECT_FALSE(model->detailsRow()->performSyncTool(QStringLiteral("recalculateDelay")));
        EXPECT_TRUE(model->detailsRow()->performSyncTool(QStringLiteral("copyDiagnostics")));
    });
    ASSERT_EQ(devices.clipboard->texts.size(), 1u);
    EXPECT_FALSE(devices.clipboard->texts.front().empty());

    onMain([&] {
        model->detailsRow()->toggleMonitorMute(1);
        model->detailsRow()->toggleMonitorSolo(2);
    });
    f.runDue();
    const auto channels = f.state().channels;
    EXPECT_EQ(channels.monitorMuteMask, 2);
    EXPECT_EQ(channels.monitorSoloMask, 4);
    onMain([&] {
        auto* rows = model->detailsRow()->monitorChannels();
        EXPECT_TRUE(rows->data(rows->index(1), MonitorChannelRows::muted).toBool());
        EXPECT_TRUE(rows->data(rows->index(2), MonitorChannelRows::soloed).toBool());
        EXPECT_TRUE(rows->data(rows->index(2), MonitorChannelRows::monitored).toBool());
    });
}

}  // namespace
}  // namespace velvane::app
