// Party extras figures:
//   - music-folder scan rate in files/s on 1,000 and 10,000 generated tagged files, with
//     short (10 ms) and longer (3 s) files: the rates should match, since a scan reads headers
//     and tags and never decodes audio;
//   - search latency on a 10,000-song library;
//   - reaction ingest cost per reaction, and the summary cost with 300 s of history at
//     2,048 reactions/s (the pending cap of 512 flushed every 0.25 s); ingest again when
//     every reaction is an emoji text nobody sent before (one emoji with combining marks): a
//     party keeps a bounded number of emoji, so the cost stays flat however many there are;
//   - Crowd Queue add, vote and advance with 500 songs waiting.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extras/crowd_queue_engine.h"
#include "extras/ffmpeg_song_tag_reader.h"
#include "extras/helpers/tagged_wav.h"
#include "extras/local_folder_source.h"
#include "extras/reaction_hub.h"
#include "platform/user_defaults.h"
#include "platform/virtual_time_loop.h"

namespace {

namespace fs = std::filesystem;
using namespace velvane;

const char* const kWords[] = {"Heart", "beat", "River", "Night", "Sun", "Dance", "Blue", "Fire", "Moon", "Road"};

// One generated folder per (count, frames), kept for the whole run and removed at exit.
struct GeneratedFolder {
    fs::path path;
    GeneratedFolder(int files, std::uint32_t frames) {
        std::string pattern = (fs::temp_directory_path() / "velvane-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        for (int i = 0; i < files; ++i) {
            const fs::path file = path / ("album" + std::to_string(i / 100)) / ("track" + std::to_string(i) + ".wav");
            extras::testing::writeTaggedWav(
                file, {frames, 44100,
                       std::string(kWords[i % 10]) + " " + kWords[(i / 10) % 10] + " " + std::to_string(i),
                       std::string("Artist ") + kWords[(i / 7) % 10]});
        }
    }
    ~GeneratedFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

GeneratedFolder& folderOf(int files, std::uint32_t frames) {
    static std::map<std::pair<int, std::uint32_t>, std::unique_ptr<GeneratedFolder>> folders;
    auto& slot = folders[{files, frames}];
    if (!slot) slot = std::make_unique<GeneratedFolder>(files, frames);
    return *slot;
}

struct LibraryRig {
    fs::path configFile = fs::temp_directory_path() / "velvane-bench-defaults.json";
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& queue = loop.makeQueue("com.corvant.velvane.bench.sources");
    platform::UserDefaults defaults{configFile};
    extras::LocalFolderSource library{queue, defaults, std::make_shared<extras::FfmpegSongTagReader>(),
                                      std::make_shared<extras::LocaleCollator>("en_US")};
    ~LibraryRig() {
        std::error_code error;
        fs::remove(configFile, error);
    }
};

void BM_LibraryScan(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const auto frames = static_cast<std::uint32_t>(state.range(1));
    GeneratedFolder& folder = folderOf(files, frames);
    LibraryRig rig;
    for (auto _ : state) {
        rig.queue.sync([&] {
            auto scanned = rig.library.rescan(folder.path);
            benchmark::DoNotOptimize(scanned);
        });
    }
    if (rig.library.songCount() != static_cast<std::size_t>(files)) state.SkipWithError("wrong song count");
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibraryScan)
    ->Args({1000, 441})
    ->Args({1000, 44100 * 3})
    ->Args({10000, 441})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_LibrarySearch(benchmark::State& state, const char* query) {
    static LibraryRig rig;
    static const bool scanned = [] {
        bool ok = false;
        rig.queue.sync([&] { ok = static_cast<bool>(rig.library.rescan(folderOf(10000, 441).path)); });
        return ok;
    }();
    if (!scanned) state.SkipWithError("scan failed");
    std::size_t found = 0;
    for (auto _ : state) {
        const auto songs = rig.library.search(query);
        found = songs.size();
        benchmark::DoNotOptimize(songs.data());
    }
    state.counters["results"] = static_cast<double>(found);
    state.counters["songs"] = static_cast<double>(rig.library.songCount());
}
BENCHMARK_CAPTURE(BM_LibrarySearch, rare_query, "Night Moon 8")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LibrarySearch, common_query, " BEAT ")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LibrarySearch, blank_query, "  ")->Unit(benchmark::kMicrosecond);

const std::string kEmoji[] = {"\u2764\uFE0F", "\U0001F525", "\U0001F389", "\u23E9", "\U0001F44F", "\U0001F602"};

protocol::Uuid guestID(std::uint32_t n) {
    protocol::Uuid::Bytes bytes{};
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return protocol::Uuid(bytes);
}

// One reaction per iteration at 2,048 a second, cycling through `texts`; the pending cap's
// flush every 512 is not timed. Reports how many the hub took and how many emoji it keeps.
void ingestReactions(benchmark::State& state, const std::vector<std::string>& texts) {
    extras::VelvaneReactionHub hub;
    std::uint64_t now = 10'000'000'000;
    std::uint32_t n = 0;
    std::int64_t taken = 0;
    for (auto _ : state) {
        taken += hub.ingest(guestID(n % 200), texts[n % texts.size()], static_cast<std::uint8_t>(n % 3), now) ? 1 : 0;
        ++n;
        now += 488'281;  // 2,048 a second
        if (n % 512 == 0) {
            state.PauseTiming();
            auto batch = hub.flush(now);
            benchmark::DoNotOptimize(batch);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["emoji kept"] = static_cast<double>(hub.recap().perEmoji.size());
    state.counters["taken"] = static_cast<double>(taken);
}

void BM_ReactionIngest(benchmark::State& state) {
    ingestReactions(state, std::vector<std::string>(std::begin(kEmoji), std::end(kEmoji)));
}
BENCHMARK(BM_ReactionIngest);

// "😀" followed by two of the 112 combining marks U+0300...U+036F: 12,544 different texts.
std::string madeUpEmoji(std::uint32_t n) {
    auto mark = [](std::uint32_t m) {
        const std::uint32_t cp = 0x0300 + m % 112;
        return std::string{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    };
    return "\U0001F600" + mark(n / 112) + mark(n);
}

void BM_ReactionIngestMadeUpEmoji(benchmark::State& state) {
    std::vector<std::string> texts;
    for (std::uint32_t n = 0; n < 112 * 112; ++n) texts.push_back(madeUpEmoji(n));
    ingestReactions(state, texts);
}
BENCHMARK(BM_ReactionIngestMadeUpEmoji);

void BM_ReactionSummary(benchmark::State& state) {
    extras::VelvaneReactionHub hub;
    const std::uint64_t start = 10'000'000'000;
    std::uint64_t now = start;
    std::uint32_t n = 0;
    while (now < start + 300'000'000'000ULL) {
        hub.ingest(guestID(n % 200), kEmoji[n % 6], static_cast<std::uint8_t>(n % 3), now);
        ++n;
        now += 488'281;
        if (n % 512 == 0) (void)hub.flush(now);
    }
    const std::map<protocol::VelvaneChannel, std::int64_t> listeners{
        {protocol::VelvaneChannel::red, 40}, {protocol::VelvaneChannel::green, 30}, {protocol::VelvaneChannel::blue, 20}};
    std::int64_t total = 0;
    for (auto _ : state) {
        const auto summary = hub.summary(listeners, now);
        total = summary.total;
        benchmark::DoNotOptimize(total);
    }
    state.counters["reactions in window"] = static_cast<double>(total);
}
BENCHMARK(BM_ReactionSummary)->Unit(benchmark::kMicrosecond);

extras::Song songOf(std::uint32_t n) { return extras::Song{guestID(1'000'000 + n), "Song " + std::to_string(n), "Artist", 180000}; }

// An engine playing one song with 500 waiting, each added by its own guest.
void fillQueue(extras::CrowdQueueEngine& engine) {
    for (std::uint32_t n = 0; n <= 500; ++n) (void)engine.add(songOf(n), guestID(n), "Guest", false);
}

void BM_CrowdQueueAdd(benchmark::State& state) {
    extras::CrowdQueueEngine engine;
    fillQueue(engine);
    std::uint32_t n = 0;
    for (auto _ : state) {
        // A new guest's new song, then its removal, keeps 500 waiting.
        const auto song = songOf(10'000 + n);
        benchmark::DoNotOptimize(engine.add(song, guestID(10'000 + n), "Guest", false));
        state.PauseTiming();
        (void)engine.remove(song.id);
        ++n;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CrowdQueueAdd);

void BM_CrowdQueueVote(benchmark::State& state) {
    extras::CrowdQueueEngine engine;
    fillQueue(engine);
    std::uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.vote(songOf(1 + n % 500).id, guestID(5'000 + n % 97), (n & 1) ? 1 : -1));
        ++n;
    }
}
BENCHMARK(BM_CrowdQueueVote);

void BM_CrowdQueueAdvance(benchmark::State& state) {
    extras::CrowdQueueEngine engine;
    fillQueue(engine);
    std::uint32_t n = 0;
    for (auto _ : state) {
        auto next = engine.finishCurrent();
        benchmark::DoNotOptimize(next);
        state.PauseTiming();
        (void)engine.add(songOf(20'000 + n), guestID(20'000 + n), "Guest", false);  // back to 500 waiting
        ++n;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CrowdQueueAdvance);

void BM_CrowdQueueContents(benchmark::State& state) {
    extras::CrowdQueueEngine engine;
    fillQueue(engine);
    for (auto _ : state) {
        auto contents = engine.contents();
        benchmark::DoNotOptimize(contents.upNext.data());
    }
}
BENCHMARK(BM_CrowdQueueContents)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
