// The join panel's QR codes: how long libqrencode takes for the texts the panel shows (the join
// text, the store link, a long link), and how many encodes its redraws cost through the cache:
// one redraw of both codes, and a party name typed key by key in the setup preview (each key
// redraws the panel). The "encodes" counters should stay at the number of distinct texts.

#include <benchmark/benchmark.h>

#include <string>

#include "panels/qr_code.h"

namespace {

using velvane::panels::encodeQrCode;
using velvane::panels::QrCodeCache;

const std::string kJoinText = "velvane://192.168.178.23:49152";
const std::string kStoreLink = "https://velvane.app/guest";

void BM_EncodeQr(benchmark::State& state) {
    const std::string text = state.range(0) == 0 ? kJoinText : std::string(static_cast<std::size_t>(state.range(0)), 'v');
    int width = 0;
    for (auto _ : state) {
        const auto code = encodeQrCode(text);
        width = code ? code->width : 0;
        benchmark::DoNotOptimize(width);
    }
    state.counters["modules"] = width;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeQr)->Arg(0)->Arg(64)->Arg(300)->Arg(2000);

// One redraw of the live panel: the store code and the join code, both cached.
void BM_RedrawBothCodes(benchmark::State& state) {
    QrCodeCache cache;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.code(kStoreLink));
        benchmark::DoNotOptimize(cache.code(kJoinText));
    }
    state.counters["encodes"] = static_cast<double>(cache.encodeCount());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedrawBothCodes);

// A 40-character party name typed into the setup preview: 40 redraws of the store code.
void BM_TypedPartyName(benchmark::State& state) {
    std::uint64_t encodes = 0;
    for (auto _ : state) {
        QrCodeCache cache;
        for (int key = 0; key < 40; ++key) benchmark::DoNotOptimize(cache.code(kStoreLink));
        encodes = cache.encodeCount();
    }
    state.counters["encodes"] = static_cast<double>(encodes);
}
BENCHMARK(BM_TypedPartyName);

}  // namespace

BENCHMARK_MAIN();
