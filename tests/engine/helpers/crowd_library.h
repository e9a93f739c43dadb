#pragma once
// A music folder for the Crowd Queue tests: files "Song 001.mp3" … with tags a fake reader
// makes up from the file name (title "Song 001", artist "Band", 1 s), so a scan of hundreds
// of files reads no audio.

#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/temp_defaults.h"
#include "extras/song_tag_reader.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace velvane::engine::testing {

class NameTagReader final : public extras::SongTagReader {
public:
    platform::Result<extras::SongTags> read(const std::filesystem::path& file) const override {
        extras::SongTags tags;
        tags.title = file.stem().string();
        tags.artist = "Band";
        tags.durationMs = 1000;
        return tags;
    }
};

inline std::string songFileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Song %03d.mp3", index);
    return name;
}

// A fresh folder of `count` song files, numbered from 1.
inline std::filesystem::path makeMusicFolder(int count) {
    auto folder = freshTestFolder() / "Music";
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= count; ++i) std::ofstream(folder / songFileName(i)) << "x";
    return folder;
}

inline EngineFixture::Options crowdOptions() {
    EngineFixture::Options options;
    options.adjust = [](HostEngineEnvironment& env) { env.tagReader = std::make_shared<NameTagReader>(); };
    return options;
}

// The same on real threads without DNS-SD: the thread-sanitizer tests.
inline EngineFixture::Options crowdThreadOptions() {
    auto options = EngineFixture::Options::realThreads();
    options.adjust = crowdOptions().adjust;
    return options;
}

// The channel plays the Crowd Queue (streaming or not), as the channel controls would set it.
inline void playCrowdQueueOn(EngineFixture& f, VelvaneChannel channel, bool streaming = true) {
    f.onMain([&](HostEngine& e) {
        e.edit(StateGroup::channels, [&](HostPublishedState& s) {
            auto& state = s.channels.channels[protocol::rawValue(channel)];
            state.source = protocol::VelvaneAudioSource::crowdQueue();
            state.isStreaming = streaming;
        });
    });
}

// Chooses the folder and waits for its scan.
inline void chooseMusicFolder(EngineFixture& f, const std::filesystem::path& folder, std::int64_t songs) {
    f.onMain([&](HostEngine& e) { e.tracks().setCrowdQueueFolder(folder); });
    ASSERT_TRUE(f.waitUntil([&] { return f.state().party.queueLibraryCount == songs; }));
}

}  // namespace velvane::engine::testing
