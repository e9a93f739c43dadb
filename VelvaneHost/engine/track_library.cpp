/*
 * Keeps the published state, the stored settings and the channels in step when the host user picks
 * a file, edits the test tracks or chooses a music folder. A change on the main queue goes into
 * the state through core_.edit first; saving comes after it, because saveTestTracks writes what
 * the state then holds. Work that opens or scans files is posted to the sources queue with a weak
 * reference to the library object. Its results return as tasks on main, which do nothing once that
 * object is gone.
 */
#include "engine/track_library.h"

#include "audio/core/source_error.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/track_title.h"
#include "engine/engine_core.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

namespace velvane::engine {
namespace {

constexpr std::string_view kChosenFilePathKey = "velvane.chosenFilePath";
// The shortest time between two song counts a running scan publishes.
constexpr std::chrono::nanoseconds kScanCountInterval = std::chrono::milliseconds(250);

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing. A folder counts as present, since only existence is asked.
bool fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// The engine's text for a file that cannot be opened for reading; none when it can.
std::optional<std::string> unreadableFileText(const std::filesystem::path& file) {
    std::error_code error;
    // The file type is tested before the open, because on some systems a stream opens on a folder
    // without an error.
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        return audio::SourceError::missingFile().description();
    }
    // Existing says nothing about permission to read, so the file is really opened; the temporary
    // stream closes it again at once.
    if (!std::ifstream(file, std::ios::binary).good()) {
        return audio::SourceError::unreadable("the file cannot be opened").description();
    }
    return std::nullopt;
}

}  // namespace

// The name decides before the count: ("", 12) still gives the prompt to choose a folder, ("Mix",
// 0) gives "Mix · no songs yet" and ("Mix", 12) gives "Mix · 12 songs".
std::string crowdQueueLibraryLabel(std::string_view folderName, std::int64_t songCount) {
    if (folderName.empty()) return std::string(kChooseMusicFolderLabel);
    if (songCount == 0) return std::string(folderName) + " · no songs yet";
    return std::string(folderName) + " · " + std::to_string(songCount) + " songs";
}

TrackLibrary::TrackLibrary(EngineCore& core, Channels& channels, Crowd& crowd,
                           std::shared_ptr<extras::LocalFolderSource> library)
    : core_(core), channels_(channels), crowd_(crowd), library_(std::move(library)) {}

// The disk is asked at each call, so the result can change without an edit of the list.
std::vector<std::pair<protocol::Uuid, std::string>> TrackLibrary::testTrackChoices() const {
    RUN_ON(core_.mainQueue());
    std::vector<std::pair<protocol::Uuid, std::string>> choices;
    // A track whose file cannot be read is not offered as one that plays.
    for (const auto& track : existingTestTracks(core_.state().party.testTracks)) {
        if (!channels_.testTrackUnplayable(track)) choices.emplace_back(track.id, track.name);
    }
    return choices;
}

// Tries three places in turn: the first test track whose file exists, then the first track's path
// even though its file is gone, then the chosen file, which may be none.
std::optional<std::filesystem::path> TrackLibrary::filePanelStartURL() const {
    RUN_ON(core_.mainQueue());
    const auto& tracks = core_.state().party.testTracks;
    for (const auto& track : tracks) {
        if (fileExists(track.path)) return std::filesystem::path(track.path);
    }
    if (!tracks.empty()) return std::filesystem::path(tracks.front().path);
    return core_.state().party.chosenFileURL;
}

// The title comes in two steps: the file's name serves at once, and a title read on the sources
// queue replaces it later. True means the file was accepted, not that a title was found.
bool TrackLibrary::chooseFile(const std::filesystem::path& file, std::optional<VelvaneChannel> channel) {
    RUN_ON(core_.mainQueue());
    if (auto unreadable = unreadableFileText(file)) {
        core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(unreadable); });
        return false;
    }
    // The stem drops folder and extension, so "/music/Song.mp3" gives "Song"; a stem of nothing
    // but white space gets the default title.
    auto fallback = protocol::trimmedWhitespaceAndNewlines(file.stem().string());
    if (fallback.empty()) fallback = std::string(audio::kChooseFileTitle);
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.chosenFileURL = file;
        s.party.chosenFileTitle = fallback;
    });
    (void)core_.environment().defaults.set(kChosenFilePathKey, file.string());

    // The title tag needs the file opened: on the sources queue, like every file access. It
    // names the chosen file and every channel that keeps this file.
    auto& main = core_.mainQueue();
    const auto weak = core_.weakTo(*this);
    if (auto decoder = core_.environment().fileDecoder) {
        core_.queues().sources.post([decoder, file, weak, &main] {
            auto title = audio::trackDisplayTitle(file, *decoder);
            main.post([weak, file, title] {
                auto self = weak.lock();
                // An empty title leaves the one taken from the file name in place.
                if (!self || title.empty()) return;
                self->core_.edit(StateGroup::party, [&](HostPublishedState& s) {
                    // Another file may have been chosen while this one was being read; the
                    // comparison keeps a late title off the newer file. The channels below are
                    // compared by their own file for the same reason.
                    if (s.party.chosenFileURL == file) s.party.chosenFileTitle = title;
                });
                self->core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
                    for (auto& c : s.channels.channels) {
                        if (c.file == file) c.fileTitle = title;
                    }
                });
            });
        });
    }

    // Without a channel (the details' "Choose file…") only the chosen file changes: every
    // channel keeps the file it plays. With one, that channel alone takes the new file.
    if (!channel) return true;
    // A copy, taken before the edit below overwrites the channel's file: the log line and the
    // jitter watch depend on the source and file as they were.
    const ChannelState before = core_.state().channels.channels[protocol::rawValue(*channel)];
    const bool hadChosenFile = before.source == protocol::VelvaneAudioSource::chosenFile();
    const bool reload = hadChosenFile && before.isStreaming && channelFile(before, core_.state().party) != file;
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
        auto& c = s.channels.channels[protocol::rawValue(*channel)];
        c.file = file;
        c.fileTitle = fallback;
    });
    // Logged only when the channel already had the chosen-file source and its own file changes;
    // choosing the same file again adds no entry.
    if (hadChosenFile && before.file != file) {
        core_.logPartyEvent("source", channelWordText(*channel) + " \u2192 " + fallback);
    }
    // Runs the channel's own file source again with the new file where it streams.
    channels_.setSource(protocol::VelvaneAudioSource::chosenFile(), *channel);
    if (reload) channels_.startSendJitterWatch("reload-chosen-file");
    return true;
}

void TrackLibrary::addTestTracks(const std::vector<std::filesystem::path>& files) {
    RUN_ON(core_.mainQueue());
    auto tracks = core_.state().party.testTracks;
    // Starts with the listed paths and grows with each new one, so a single set rejects both
    // listed files and repeats within the call: with a.mp3 listed, adding a.mp3, b.mp3, b.mp3 adds
    // one track. Paths are compared as text.
    std::set<std::string> paths;
    for (const auto& track : tracks) paths.insert(track.path);
    bool added = false;
    for (const auto& file : files) {
        auto path = file.string();
        if (path.empty() || !paths.insert(path).second) continue;
        tracks.push_back({protocol::Uuid::random(), path, testTrackDisplayName(file)});
        added = true;
    }
    if (!added) return;
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.testTracks = std::move(tracks); });
    saveTestTracks();
}

void TrackLibrary::renameTestTrack(const protocol::Uuid& id, std::string_view name) {
    RUN_ON(core_.mainQueue());
    // Edited as a copy, so an unknown id leaves without touching the published list.
    auto tracks = core_.state().party.testTracks;
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == id; });
    if (it == tracks.end()) return;
    auto trimmed = protocol::trimmedWhitespaceAndNewlines(name);
    // A blank name does not stay blank: it brings back the name taken from the track's file.
    it->name = trimmed.empty() ? testTrackDisplayName(it->path) : trimmed;
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.testTracks = std::move(tracks); });
    saveTestTracks();
}

// The order matters: channels leave the source and the player is released while the track is still
// listed, then the entry, its name and its stored form go. Reconciling comes last, so that it runs
// against the shortened list.
void TrackLibrary::removeTestTrack(const protocol::Uuid& id) {
    RUN_ON(core_.mainQueue());
    const auto& current = core_.state().party.testTracks;
    if (std::none_of(current.begin(), current.end(), [&](const auto& t) { return t.id == id; })) return;
    releaseSource(protocol::VelvaneAudioSource::testTrack(id));
    channels_.releaseTestTrackPlayer(id);
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        std::erase_if(s.party.testTracks, [&](const auto& t) { return t.id == id; });
    });
    unregisterTestTrackName(id);
    saveTestTracks();
    channels_.reconcileSources();
}

void TrackLibrary::moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) {
    RUN_ON(core_.mainQueue());
    const auto& current = core_.state().party.testTracks;
    std::vector<bool> moving(current.size(), false);
    for (const std::size_t offset : offsets) {
        if (offset < current.size()) moving[offset] = true;
    }
    destination = std::min(destination, current.size());
    std::vector<HostTestTrack> before;
    std::vector<HostTestTrack> moved;
    std::vector<HostTestTrack> after;
    // The destination counts positions in the list before anything is taken out, so it needs no
    // correction for moved tracks ahead of it. With A, B, C, D, offsets 3 and 0 and destination 2,
    // B goes to before, A and D to moved and C to after, giving B, A, D, C.
    for (std::size_t i = 0; i < current.size(); ++i) {
        (moving[i] ? moved : i < destination ? before : after).push_back(current[i]);
    }
    std::vector<HostTestTrack> tracks = std::move(before);
    tracks.insert(tracks.end(), moved.begin(), moved.end());
    tracks.insert(tracks.end(), after.begin(), after.end());
    // Moving B in A, B, C to destination 2 ends here, since it already stands before C.
    if (tracks == current) return;
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.testTracks = std::move(tracks); });
    saveTestTracks();
}

// Callers publish their edit first. The list is passed as const, so names normalised for storage
// are not written back to the state.
void TrackLibrary::saveTestTracks() {
    RUN_ON(core_.mainQueue());
    storeTestTracks(core_.state().party.testTracks, core_.environment().defaults);
}

void TrackLibrary::restoreMusicFolder() {
    RUN_ON(core_.mainQueue());
    core_.queues().sources.post([library = library_, weak = core_.weakTo(*this), &main = core_.mainQueue()] {
        // The scan's result is dropped and no error is published; with no folder or a failed scan,
        // the library's count is still posted.
        if (auto folder = library->folder()) (void)library->rescan(*folder);
        const auto count = static_cast<std::int64_t>(library->songCount());
        main.post([weak, count] {
            auto self = weak.lock();
            if (!self) return;
            self->core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueLibraryCount = count; });
            self->crowd_.publishCrowdQueueSnapshot();
        });
    });
}

bool TrackLibrary::setCrowdQueueFolder(const std::filesystem::path& folder) {
    RUN_ON(core_.mainQueue());
    if (!extras::isReadableFolder(folder)) {
        core_.edit(StateGroup::status,
                   [&](HostPublishedState& s) { s.status.lastError = extras::unreadableFolderText(folder); });
        return false;
    }
    // Must precede the post below: the task compares the library's folder with this one and gives
    // up if they differ.
    library_->chooseFolder(folder, true);
    crowd_.publishCrowdQueueSnapshot();

    const auto weak = core_.weakTo(*this);
    auto& main = core_.mainQueue();
    // Captured by reference, as is the main queue, so both must outlive the tasks on the sources
    // queue.
    const auto& clock = core_.environment().hostClock;
    core_.queues().sources.post([library = library_, folder, weak, &main, &clock] {
        if (weak.expired() || library->folder() != folder) return;  // a later choice scans instead
        std::optional<platform::HostNanos> lastPostNs;
        const auto scanned = library->rescan(folder, [&](const extras::ScanProgress& progress) {
            // The finished report is skipped because the closing post below carries the final
            // count together with any error.
            if (progress.finished) return;
            const auto now = clock.nowNs();
            // The first count goes out at once. After a post at 0 ms, reports at 100 and 240 ms
            // are dropped and one at 260 ms is posted.
            if (lastPostNs && now - *lastPostNs < static_cast<platform::HostNanos>(kScanCountInterval.count())) return;
            lastPostNs = now;
            main.post([weak, count = static_cast<std::int64_t>(progress.songsFound)] {
                if (auto self = weak.lock()) {
                    self->core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueLibraryCount = count; });
                }
            });
        });
        const auto count = static_cast<std::int64_t>(library->songCount());
        std::optional<std::string> error;
        if (!scanned) error = extras::unreadableFolderText(folder);
        main.post([weak, count, error] {
            auto self = weak.lock();
            if (!self) return;
            self->core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueLibraryCount = count; });
            // Assigned in both cases, so a successful scan clears whatever error text stood there.
            self->core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = error; });
            self->crowd_.publishCrowdQueueSnapshot();
            // Guests are told once, after the scan; the counts posted while it runs change only
            // the published state.
            self->crowd_.broadcastQueueState();
        });
    });
    // A scan that fails later does not alter this result; it shows in lastError.
    return true;
}

// Needs no queue check of its own, as it reads only the library and nothing of the published
// state.
std::optional<std::filesystem::path> TrackLibrary::crowdQueueFolder() const { return library_->folder(); }

std::string TrackLibrary::libraryLabel() const {
    RUN_ON(core_.mainQueue());
    return crowdQueueLibraryLabel(library_->folderName(), core_.state().party.queueLibraryCount);
}

// The chosen file is returned without looking at the disk, but a test track only while its file
// exists. Other sources have no file here.
std::optional<std::filesystem::path> TrackLibrary::fileURL(const protocol::VelvaneAudioSource& source) const {
    RUN_ON(core_.mainQueue());
    if (source == protocol::VelvaneAudioSource::chosenFile()) return core_.state().party.chosenFileURL;
    if (!source.isTestTrack()) return std::nullopt;
    for (const auto& track : core_.state().party.testTracks) {
        // Each id is turned into a source for the comparison, so no id has to be read out of the
        // given source.
        if (protocol::VelvaneAudioSource::testTrack(track.id) != source) continue;
        if (fileExists(track.path)) return std::filesystem::path(track.path);
        return std::nullopt;
    }
    return std::nullopt;
}

void TrackLibrary::releaseSource(const protocol::VelvaneAudioSource& source) {
    RUN_ON(core_.mainQueue());
    for (auto channel : protocol::kAllChannels) {
        const auto& state = core_.state().channels.channels[protocol::rawValue(channel)];
        if (state.source != source) continue;
        // A streaming channel is stopped before its source is switched off; an idle one is only
        // switched off. Channels on other sources are left alone.
        if (state.isStreaming) channels_.stopChannel(channel, "test track removed");
        channels_.setSource(protocol::VelvaneAudioSource::off(), channel);
    }
}

}  // namespace velvane::engine
