// The extras under real threads: the Crowd Queue engine, the reaction hub and the song-request
// store each on its owning queue while other threads post to it and ask it, and the library (a
// scan swapping in while readers search).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extras/crowd_queue_engine.h"
#include "extras/local_folder_source.h"
#include "extras/reaction_hub.h"
#include "extras/song_request_engine.h"
#include "platform/thread_queue.h"
#include "platform/user_defaults.h"

namespace velvane::extras {
namespace {

// Writes the number high byte first into the last four bytes: 1000 (0x03E8) ends in 00 00 03 E8.
protocol::Uuid idOf(std::uint32_t n) {
    protocol::Uuid::Bytes bytes{};
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return protocol::Uuid(bytes);
}

// Two rules hold between any two engine calls: an idle queue has no waiting songs, and a song id
// appears at most once across the playing slot and the list. Inserting into the set reports false
// for an id already seen.
void expectQueueInvariants(const CrowdQueueContents& contents) {
    if (!contents.nowPlaying) {
        EXPECT_TRUE(contents.upNext.empty());
    }
    std::set<protocol::Uuid> ids;
    if (contents.nowPlaying) ids.insert(contents.nowPlaying->song.id);
    for (const auto& item : contents.upNext) EXPECT_TRUE(ids.insert(item.song.id).second) << "a song occurs once";
}

TEST(ExtrasThreadsTest, CrowdQueueKeepsItsInvariantsWhileSeveralThreadsPostToItsQueue) {
    platform::ThreadQueue owner("com.corvant.velvane.test.queue", platform::QueuePriority::userInitiated);
    CrowdQueueEngine engine{owner};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 3; ++t) {
        threads.emplace_back([&owner, &engine, t] {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                // The loop counters are captured by value because the task runs later on the
                // owner's thread. The engine is touched only inside such tasks, and the threads
                // compete only in posting.
                owner.post([&engine, t, i] {
                    const Song song{idOf(i % 40), "s", "a", 1};
                    // Adding the thread number shifts the cycle, so the threads do different
                    // operations at the same step. Just 40 song ids are used, which makes them hit
                    // each other's songs often.
                    switch ((i + t) % 4) {
                    // Each thread has seven guests of its own, so the one-song rule is met
                    // repeatedly. The parity works out so that thread 1 forces all its adds and
                    // the other two none.
                    case 0: (void)engine.add(song, idOf(1000 + t * 7 + i % 7), "g", (i & 1) != 0); break;
                    case 1: (void)engine.vote(song.id, idOf(2000 + i % 13), static_cast<std::int8_t>(i % 3) - 1); break;
                    case 2: (void)engine.finishCurrent(); break;
                    default: (void)engine.remove(song.id); break;
                    }
                });
            }
        });
    }
    threads.emplace_back([&owner, &engine] {
        // The checks are posted like the changes, so they fall between them at varying points.
        for (int i = 0; i < 2000; ++i) owner.post([&engine] { expectQueueInvariants(engine.contents()); });
    });
    for (auto& thread : threads) thread.join();
    // Joining ends the posting but not the posted work, so the last check also goes through the
    // queue.
    owner.sync([&engine] { expectQueueInvariants(engine.contents()); });
}

TEST(ExtrasThreadsTest, ReactionHubOnItsQueueWhileAnotherThreadAsksForSummaries) {
    platform::ThreadQueue owner("com.corvant.velvane.test.reactions", platform::QueuePriority::utility);
    VelvaneReactionHub hub{owner};
    // Atomic because the reaction thread moves the time on while tasks on the queue read it.
    std::atomic<std::uint64_t> now{1'000'000'000};
    std::atomic<bool> done{false};
    std::int64_t flushed = 0;  // the owner's
    std::thread reactions([&] {
        for (std::uint32_t i = 0; i < 20000; ++i) {
            // The new time is copied into the task, so a reaction keeps its own time even if the
            // clock has moved on before it runs.
            const std::uint64_t at = now += 500'000;
            owner.post([&hub, &flushed, i, at] {
                hub.ingest(idOf(i % 50), i % 2 ? "\U0001F525" : "\u23E9", static_cast<std::uint8_t>(i % 3), at);
                // Every hundredth reaction also flushes, and the last task flushes the rest. The
                // batch counts must add up to 20000, which fails if a flush loses or repeats a
                // reaction.
                if (i % 100 == 0) {
                    if (auto batch = hub.flush(at)) {
                        for (const auto& entry : *batch) flushed += entry.count;
                    }
                }
            });
        }
        owner.post([&] {
            if (auto batch = hub.flush(now)) {
                for (const auto& entry : *batch) flushed += entry.count;
            }
            // Set by the last task after its flush, so the summary loop cannot end before all
            // reactions are counted.
            done = true;
        });
    });
    std::int64_t summaries = 0;
    while (!done) {
        // The summary and the lifetime total are read in one task on the owning queue, so no
        // reaction can arrive between them.
        owner.sync([&] {
            const auto summary = hub.summary({}, now);
            EXPECT_LE(summary.total, hub.lifetimeTotal());
        });
        ++summaries;
    }
    reactions.join();
    owner.sync([&] {
        EXPECT_EQ(hub.lifetimeTotal(), 20000);
        EXPECT_EQ(flushed, 20000);
    });
    EXPECT_GT(summaries, 0);
}

TEST(ExtrasThreadsTest, SongRequestsPostedFromSeveralThreadsMergeIntoOneEntry) {
    platform::ThreadQueue owner("com.corvant.velvane.test.main", platform::QueuePriority::userInteractive);
    SongRequestEngine engine{owner};
    // One fixed time serves all requests, so how long the threads take cannot affect the merging.
    const platform::WallTime t0{std::chrono::seconds{1'800'000'000}};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < 50; ++i) {
                // The 200 guest ids are all different, as t * 100 + i never repeats for i below
                // 50. The song is the same each time, so one entry with a count of 200 must
                // result.
                owner.post([&engine, t0, t, i] {
                    (void)engine.submit(
                        {idOf(t * 100 + i), "n", protocol::VelvaneChannel::red, 77, "t", "a", std::nullopt},
                        std::chrono::seconds(300), true, t0, 5);
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    owner.sync([&engine] {
        const auto items = engine.items();
        // Stops before the index below if the list is empty.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].count, 200);
    });
}

// Takes the title from the file name, so the scan works on small text files that hold no audio.
class NamedTagReader final : public SongTagReader {
public:
    platform::Result<SongTags> read(const std::filesystem::path& file) const override {
        return SongTags{file.stem().string(), std::string("artist"), 1};
    }
};

TEST(ExtrasThreadsTest, ReadersSeeWholeLibrariesWhileAScanSwapsIn) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X characters, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "velvane-threads-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    // The folders hold 100 and 30 files, so a search that saw a mix of both would return some
    // other size.
    for (int i = 0; i < 100; ++i) std::ofstream(root / "a" / ("a" + std::to_string(i) + ".mp3")) << i;
    for (int i = 0; i < 30; ++i) std::ofstream(root / "b" / ("b" + std::to_string(i) + ".mp3")) << i;

    platform::ThreadQueue scanQueue("com.corvant.velvane.test.sources", platform::QueuePriority::userInitiated);
    {
        // The inner block ends the library and the defaults, whose file is in this folder, before
        // the folder is deleted.
        platform::UserDefaults defaults(root / "defaults.json");
        LocalFolderSource library(scanQueue, defaults, std::make_shared<NamedTagReader>(),
                                  std::make_shared<LocaleCollator>("en_US"));
        std::atomic<bool> done{false};
        scanQueue.post([&] {
            // Even rounds scan folder a and odd rounds b, so each scan after the first replaces a
            // library of a different size.
            for (int i = 0; i < 20; ++i) (void)library.rescan(root / (i % 2 ? "b" : "a"));
            done = true;
        });
        while (!done) {
            // The search runs on the test's own thread, not through the queue, so the library
            // itself has to keep a reader and a swap apart. An empty result is allowed because the
            // first scan may not be done.
            const auto all = library.search("");
            EXPECT_TRUE(all.empty() || all.size() == 100 || all.size() == 30) << all.size();
            (void)library.match("a1", "");
        }
        // An empty task waits for the scan task to finish, as that one refers to locals that are
        // about to go out of scope.
        scanQueue.sync([] {});
    }
    std::error_code error;
    // This overload reports errors through its argument and does not throw, so a failed cleanup
    // does not fail the test.
    fs::remove_all(root, error);
}

}  // namespace
}  // namespace velvane::extras
