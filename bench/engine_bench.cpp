// The guest roster's refresh, run for every guest snapshot the core posts (at most every
// 0.25 s): the GuestInfo rebuild, the sort in the user's collation order and the three
// passes of the party-log diff, for 50, 200 and 500 guests. Each round alternates two
// snapshots that differ by a leaving and a joining guest and a few quality changes, so the
// diff has work. The sort alone is measured twice: with one collation key per name (what the
// roster does) and with a collator comparison per pair, for contrast.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/guest_roster.h"
#include "extras/locale_collator.h"
#include "platform/virtual_time_loop.h"

namespace {

using namespace velvane;

std::vector<network::HostGuestRecord> snapshot(int guests, int variant) {
    static const char* names[] = {"Anna", "ben", "Émile", "Zoë", "iPhone", "Chloé", "bob", "Åsa", "Guest", "Mika"};
    std::vector<network::HostGuestRecord> records;
    for (int i = 0; i < guests; ++i) {
        network::HostGuestRecord r;
        protocol::Uuid::Bytes bytes{};
        const int id = i == guests - 1 ? guests + variant : i;  // the last guest leaves, another joins
        bytes[0] = static_cast<std::uint8_t>(id & 0xFF);
        bytes[1] = static_cast<std::uint8_t>(id >> 8);
        bytes[2] = 0x42;
        r.id = protocol::Uuid(bytes);
        r.name = std::string(names[id % 10]) + " " + std::to_string(id);
        r.channel = static_cast<protocol::VelvaneChannel>(id % 3);
        r.framesPlayed = 1000;
        r.maxAbsErrorMs = (i % 7 == 0 && variant) ? 30.0 : 5.0;  // some change quality
        records.push_back(r);
    }
    return records;
}

void BM_RosterRefresh(benchmark::State& state) {
    const int guests = static_cast<int>(state.range(0));
    platform::VirtualTimeLoop loop;
    auto& main = loop.makeQueue("main");
    engine::RosterCollator collator;
    engine::GuestRoster roster(main, collator);
    const std::vector<std::vector<network::HostGuestRecord>> snapshots{snapshot(guests, 0), snapshot(guests, 1)};
    std::vector<engine::GuestInfo> published;
    std::int64_t peak = 0;
    std::size_t events = 0;
    int round = 0;
    main.sync([&] {
        for (auto _ : state) {
            auto change = roster.apply(snapshots[round++ % 2], published, peak);
            published = std::move(change.guests);
            peak = change.peakListeners;
            events += change.events.size();
            benchmark::DoNotOptimize(published.data());
        }
    });
    state.counters["events/refresh"] = benchmark::Counter(static_cast<double>(events) / static_cast<double>(round));
}
BENCHMARK(BM_RosterRefresh)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

std::vector<std::string> displayNames(int guests) {
    std::vector<std::string> out;
    for (const auto& r : snapshot(guests, 0)) out.push_back(r.name);
    return out;
}

void BM_SortWithCollationKeys(benchmark::State& state) {
    const auto names = displayNames(static_cast<int>(state.range(0)));
    engine::RosterCollator collator;
    for (auto _ : state) benchmark::DoNotOptimize(collator.order(names));
}
BENCHMARK(BM_SortWithCollationKeys)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_SortComparingEachPair(benchmark::State& state) {
    const auto names = displayNames(static_cast<int>(state.range(0)));
    extras::LocaleCollator collator;
    for (auto _ : state) {
        auto sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortComparingEachPair)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
