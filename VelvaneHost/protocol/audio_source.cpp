/*
 * Gives each audio source its display title and its id text. Most are fixed strings; a test
 * track's title is looked up in a shared table, which the free functions here change and read
 * under its lock.
 */
#include "protocol/audio_source.h"

#include "platform/mutex.h"

namespace velvane::protocol {
namespace {

struct TestTrackTitles {
    platform::Mutex lock;
    std::unordered_map<Uuid, std::string> titles VELVANE_GUARDED_BY(lock);
};

TestTrackTitles& testTrackTitles() {
    // Initialisation of a local static is thread-safe, so the first callers may race.
    static TestTrackTitles table;  // created empty on first use, never destroyed early
    return table;
}

}  // namespace

void replaceTestTrackTitles(std::unordered_map<Uuid, std::string> titles) {
    auto& table = testTrackTitles();
    platform::MutexLock guard(table.lock);
    // After the swap the old titles sit in the parameter, which outlives the guard, so they are
    // freed once the lock is released.
    table.titles.swap(titles);
}

void setTestTrackTitle(const Uuid& id, std::string title) {
    auto& table = testTrackTitles();
    platform::MutexLock guard(table.lock);
    table.titles[id] = std::move(title);
}

void removeTestTrackTitle(const Uuid& id) {
    auto& table = testTrackTitles();
    platform::MutexLock guard(table.lock);
    table.titles.erase(id);
}

std::optional<std::string> testTrackTitle(const Uuid& id) {
    auto& table = testTrackTitles();
    platform::MutexLock guard(table.lock);
    auto it = table.titles.find(id);
    if (it == table.titles.end()) return std::nullopt;
    // Returns a copy, made while the lock is held, so a later replace or remove cannot invalidate
    // it.
    return it->second;
}

std::string VelvaneAudioSource::title() const {
    switch (kind_) {
    case Kind::off: return "Off";
    case Kind::system: return "This computer's audio";
    case Kind::testTrack: return testTrackTitle(trackID_).value_or("Test track");
    case Kind::chosenFile: return "Choose file\u2026";
    case Kind::crowdQueue: return "Crowd Queue";
    case Kind::syncCheck: return "Sync Check";
    }
    return "Off";
}

std::string VelvaneAudioSource::id() const {
    switch (kind_) {
    case Kind::off: return "off";
    case Kind::system: return "system";
    // Built from the track's id and not its title, so renaming a track leaves this text unchanged.
    case Kind::testTrack: return "testTrack-" + trackID_.upperText();
    case Kind::chosenFile: return "chosenFile";
    case Kind::crowdQueue: return "crowdQueue";
    case Kind::syncCheck: return "syncCheck";
    }
    return "off";
}

}  // namespace velvane::protocol
