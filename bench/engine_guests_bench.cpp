// The guests' side of the host engine under load:
//   - one reaction through the intake on the reactions queue, with the hub at its 512 cap
//     (refused: what a flood costs per datagram) and below it (taken: counted, a bubble
//     waiting for the main queue);
//   - one flush at the batch's 42 entries: the hub's batch, the listener counts of 500 guest
//     records and the reactionBatch datagram;
//   - the guest lists and grades the window reads after each roster update, for 500 guests.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/engine_shared.h"
#include "engine/guest_grades.h"
#include "engine/reaction_intake.h"
#include "extras/reaction_hub.h"
#include "platform/virtual_time_loop.h"
#include "protocol/velvane_message.h"

namespace {

using namespace velvane;

const std::vector<std::string>& emoji() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (char32_t c = 0x1F600; c < 0x1F600 + 48; ++c) {
            std::string s;
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
            out.push_back(s);
        }
        return out;
    }();
    return all;
}

struct IntakeRig {
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main = loop.makeQueue("main");
    platform::TaskQueue& reactions = loop.makeQueue("reactions");
    std::shared_ptr<engine::EngineShared> shared =
        std::make_shared<engine::EngineShared>(loop.clock(), loop.clock(), [](const std::string&) {});
    // The intake owns its hub on the reactions queue: the measured loops run there.
    std::shared_ptr<engine::ReactionIntake> intake = std::make_shared<engine::ReactionIntake>(shared, reactions, main);
    extras::VelvaneReactionHub hub;  // the batch measurement's own
    const engine::ReactionIntake::MainJob drain = [] {};
    std::vector<protocol::Uuid> guests;
    IntakeRig() {
        shared->reactionsEnabled = true;
        for (int i = 0; i < 500; ++i) guests.push_back(protocol::Uuid::random());
    }
};

void BM_ReactionRefusedAtCap(benchmark::State& state) {
    IntakeRig rig;
    rig.reactions.sync([&] {
        for (int i = 0; i < 512; ++i) rig.intake->receive(rig.guests[0], emoji()[0], 0, rig.drain);
        std::size_t i = 0;
        for (auto _ : state) {
            rig.intake->receive(rig.guests[i % 500], emoji()[i % 48], static_cast<std::uint8_t>(i % 3), rig.drain);
            ++i;
        }
    });
    state.counters["refused"] = static_cast<double>(rig.intake->refusedCount());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReactionRefusedAtCap);

void BM_ReactionTaken(benchmark::State& state) {
    IntakeRig rig;
    rig.reactions.sync([&] {
        std::size_t i = 0;
        for (auto _ : state) {
            rig.intake->receive(rig.guests[i % 500], emoji()[i % 48], static_cast<std::uint8_t>(i % 3), rig.drain);
            if (++i % 500 == 0) {
                state.PauseTiming();
                rig.intake->flush(rig.drain);
                (void)rig.intake->takeBubbles();
                state.ResumeTiming();
            }
        }
    });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReactionTaken);

std::vector<network::HostGuestRecord> records(int guests) {
    std::vector<network::HostGuestRecord> out;
    for (int i = 0; i < guests; ++i) {
        network::HostGuestRecord r;
        r.id = protocol::Uuid::random();
        r.name = "Guest " + std::to_string(i);
        if (i % 10) r.channel = static_cast<protocol::VelvaneChannel>(i % 3);
        out.push_back(r);
    }
    return out;
}

void BM_ReactionFlushFullBatch(benchmark::State& state) {
    IntakeRig rig;
    const auto guests = records(500);
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 512; ++i) {
            rig.hub.ingest(rig.guests[static_cast<std::size_t>(i) % 500], emoji()[static_cast<std::size_t>(i) % 48],
                           static_cast<std::uint8_t>(i % 3), rig.loop.clock().nowNs());
        }
        state.ResumeTiming();
        auto batch = rig.hub.flush(rig.loop.clock().nowNs());
        const protocol::VelvaneMessage message{
            protocol::VelvaneMessage::ReactionBatch{engine::crowdCountsOf(guests), std::move(*batch)}};
        bytes = message.encode()->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["datagram bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReactionFlushFullBatch)->Unit(benchmark::kMicrosecond);

std::vector<engine::GuestInfo> guestInfos(int guests) {
    std::vector<engine::GuestInfo> out;
    for (const auto& r : records(guests)) {
        auto g = engine::makeGuestInfo(r);
        const auto i = out.size();
        g.packetsExpected = 5000;
        g.packetsLost = static_cast<std::uint32_t>(i % 50);
        g.rttNs = (i % 70) * 1'000'000;
        g.framesPlayed = 3000;
        g.late = static_cast<std::uint32_t>(i % 11);
        g.underruns = i % 17 == 0 ? 2 : 0;
        g.maxAbsErrorMs = static_cast<double>(i % 60);
        out.push_back(g);
    }
    return out;
}

// What the window reads after one roster update: each guest's two grades, the three channel
// lists, the drifting and weak lists and the room's quality.
void BM_GuestListsPerRosterUpdate(benchmark::State& state) {
    const auto guests = guestInfos(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int grades = 0;
        for (const auto& g : guests) grades += engine::linkGrade(g) + static_cast<int>(engine::syncQuality(g));
        benchmark::DoNotOptimize(grades);
        for (auto channel : protocol::kAllChannels) benchmark::DoNotOptimize(engine::guestsOn(guests, channel));
        benchmark::DoNotOptimize(engine::driftingGuests(guests));
        benchmark::DoNotOptimize(engine::weakConnectionGuests(guests));
        benchmark::DoNotOptimize(engine::overallSyncQuality(guests));
    }
}
BENCHMARK(BM_GuestListsPerRosterUpdate)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
