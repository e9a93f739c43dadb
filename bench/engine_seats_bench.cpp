// The DJ relay on a whole engine on real threads, a party live on loopback with two guests on
// each channel: three DJs seated on red, green and blue, and the host's own three sources
// streaming on the same channels (the most frames the audio queue can be given at once: six
// every 20 ms, three of them encoded).
//   - BM_RelayDJFrame: one DJ Opus frame relayed (hub re-timing, fan-out hand-off, decode for
//     local listening), measured on the audio queue;
//   - BM_AudioQueueUnderLoad: the three DJs and the three sources at their real 20 ms pace for
//     two seconds, and how long a task posted to the audio queue waits meanwhile (p50, p99,
//     max, in microseconds), with the relay's own cost per frame under that load.

#include <benchmark/benchmark.h>

#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/seats_dj.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace velvane;
using namespace std::chrono_literals;
using engine::EngineTestAccess;
using engine::HostEngine;
using engine::testing::EngineFixture;
using Clock = std::chrono::steady_clock;

class Party {
public:
    Party() : f(options()) {
        f.prepare();
        f.startParty("Bench");
        for (auto c : protocol::kAllChannels) {
            for (int i = 0; i < 2; ++i) guests.push_back(engine::testing::seats::listener(f, c));
        }
        for (std::size_t i = 0; i < 3; ++i) {
            djs[i] = protocol::Uuid::random();
            f.onMain([&](HostEngine& e) {
                EngineTestAccess::seatEvents(e).handleDJHello(djs[i], "DJ " + std::to_string(i));
                e.seats().approveDJ(djs[i], protocol::kAllChannels[i]);
            });
        }
        // The host's sources stream on the same channels.
        f.onMain([&](HostEngine& e) {
            e.edit(engine::StateGroup::channels, [&](engine::HostPublishedState& s) {
                for (std::size_t i = 0; i < 3; ++i) {
                    s.channels.channels[i].source = sources[i];
                    s.channels.channels[i].isStreaming = true;
                }
            });
            e.channels().publishAudioSnapshot({}, false);
        });
        for (auto& packet : packets) packet = opus.next();
    }

    [[nodiscard]] protocol::VelvaneAudioFrame frame(std::uint32_t sequence) {
        protocol::VelvaneAudioFrame out;
        out.codec = 1;
        out.sequence = sequence;
        out.pcm = packets[sequence % packets.size()];
        return out;
    }

    EngineFixture f;
    std::vector<std::unique_ptr<network::testing::ScriptedPeer>> guests;
    std::array<protocol::Uuid, 3> djs;
    const std::array<protocol::VelvaneAudioSource, 3> sources{
        protocol::VelvaneAudioSource::system(), protocol::VelvaneAudioSource::chosenFile(),
        protocol::VelvaneAudioSource::syncCheck()};
    engine::testing::seats::OpusFrames opus;
    std::array<std::vector<std::uint8_t>, 50> packets;

private:
    static EngineFixture::Options options() {
        EngineFixture::Options o;
        o.timing = engine::testing::Timing::threads;
        o.publish = false;
        return o;
    }
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_RelayDJFrame(benchmark::State& state) {
    Party party;
    auto& engine = *party.f.engine;
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        const auto& dj = party.djs[sequence % 3];
        auto frame = party.frame(++sequence / 3 + 1);
        Clock::duration took{};
        engine.queues().audio.sync([&] {
            const auto t0 = Clock::now();
            EngineTestAccess::relayDJFrame(engine, dj, std::move(frame));
            took = Clock::now() - t0;
        });
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelayDJFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AudioQueueUnderLoad(benchmark::State& state) {
    Party party;
    auto& engine = *party.f.engine;
    std::vector<std::uint8_t> pcm(3840, 0);
    for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i] = static_cast<std::uint8_t>(i * 7);

    std::vector<double> waits;
    std::vector<double> relayCosts;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> producers;
        for (std::size_t i = 0; i < 3; ++i) {
            producers.emplace_back([&, i] {  // a DJ's frames, posted as the network core's handler posts them
                auto next = Clock::now();
                for (std::uint32_t seq = 1; !stop.load(); ++seq) {
                    engine.queues().audio.post([&engine, &relayCosts, dj = party.djs[i], frame = party.frame(seq)]() mutable {
                        const auto t0 = Clock::now();
                        EngineTestAccess::relayDJFrame(engine, dj, std::move(frame));
                        relayCosts.push_back(micros(Clock::now() - t0));  // the audio queue is serial
                    });
                    next += 20ms;
                    std::this_thread::sleep_until(next);
                }
            });
            producers.emplace_back([&, i] {  // a source's frames, on its own thread
                auto next = Clock::now() + 7ms;
                while (!stop.load()) {
                    EngineTestAccess::sendFrame(engine, party.sources[i], pcm, 0);
                    next += 20ms;
                    std::this_thread::sleep_until(next);
                }
            });
        }
        const auto end = Clock::now() + 2s;
        while (Clock::now() < end) {
            const auto posted = Clock::now();
            std::atomic<bool> ran{false};
            engine.queues().audio.post([&] {
                waits.push_back(micros(Clock::now() - posted));
                ran = true;
            });
            while (!ran.load()) std::this_thread::yield();
            std::this_thread::sleep_for(3ms);
        }
        stop = true;
        for (auto& t : producers) t.join();
        engine.queues().audio.sync([] {});
    }
    const auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
    };
    state.counters["wait_p50_us"] = pct(waits, 0.50);
    state.counters["wait_p99_us"] = pct(waits, 0.99);
    state.counters["wait_max_us"] = pct(waits, 1.0);
    state.counters["relay_p50_us"] = pct(relayCosts, 0.50);
    state.counters["relay_p99_us"] = pct(relayCosts, 0.99);
    state.counters["probes"] = static_cast<double>(waits.size());
    state.counters["dj_frames"] = static_cast<double>(relayCosts.size());
}
BENCHMARK(BM_AudioQueueUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
