#pragma once
// TrackLibrary: the files the host user keeps at hand besides this machine's audio: the test
// tracks (stored under "velvane.testTracks"), the chosen file (its path under
// "velvane.chosenFilePath") and the Crowd Queue's music folder (stored by the library under
// "velvane.crowdQueueFolder"), with the lists and labels the window shows and the file each
// source plays.
//
// Owning queue: main. A chosen music folder is in place when setCrowdQueueFolder returns (a
// channel can start the Crowd Queue at once); its scan runs on the sources queue (it reads
// every file's tags, which can take minutes for a large folder) and posts the songs found so
// far to main as it goes, at most 4 times a second of the engine's clock, and the song count
// at its end. A file chosen for a channel becomes that channel's own (the chosen file stays the
// default a channel takes with the chosen-file source, and what the stored setting keeps); the
// source reconciliation then runs that channel's file source again with it, on the sources
// queue, so a running file restarts once, on one thread.

#include "engine/test_track_registry.h"
#include "extras/local_folder_source.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velvane::audio {
class FileAudioSource;
}  // namespace velvane::audio

namespace velvane::engine {

class EngineCore;

inline constexpr std::string_view kChooseMusicFolderLabel = "Choose a music folder";

// The library label: "Choose a music folder" without a folder name; else the name, " · ",
// the count and " songs"; with no songs, the name and " · no songs yet".
[[nodiscard]] std::string crowdQueueLibraryLabel(std::string_view folderName, std::int64_t songCount);

class TrackLibrary {
public:
    // What the library asks of the channels (HostChannels; main queue).
    class Channels {
    public:
        virtual ~Channels() = default;
        virtual void setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) = 0;
        virtual void stopChannel(protocol::VelvaneChannel channel, const std::string& reason) = 0;
        // Why the track is not to be offered as one that plays, if it is not.
        [[nodiscard]] virtual std::optional<std::string> testTrackUnplayable(const HostTestTrack& track) const = 0;
        virtual void reconcileSources() = 0;
        virtual void releaseTestTrackPlayer(const protocol::Uuid& id) = 0;
        virtual void startSendJitterWatch(const std::string& reason) = 0;
    };
    // What the library asks of the Crowd Queue (HostCrowd; main queue).
    class Crowd {
    public:
        virtual ~Crowd() = default;
        virtual void publishCrowdQueueSnapshot() = 0;
        virtual void broadcastQueueState() = 0;
    };

    TrackLibrary(EngineCore& core, Channels& channels, Crowd& crowd, std::shared_ptr<extras::LocalFolderSource> library);
    TrackLibrary(const TrackLibrary&) = delete;
    TrackLibrary& operator=(const TrackLibrary&) = delete;

    // The tracks the start chooser and the source menu offer: those whose file is there and
    // can be read (a file whose start failed is left out until it changes).
    [[nodiscard]] std::vector<std::pair<protocol::Uuid, std::string>> testTrackChoices() const;
    [[nodiscard]] std::optional<std::filesystem::path> filePanelStartURL() const;
    // A file that cannot be opened for reading is refused: lastError says so, the chosen file
    // stays and false comes back.
    bool chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel);
    void addTestTracks(const std::vector<std::filesystem::path>& files);
    void renameTestTrack(const protocol::Uuid& id, std::string_view name);
    void removeTestTrack(const protocol::Uuid& id);
    // Moves the tracks at `offsets` (positions in the current list; any order, duplicates and
    // positions past the end are ignored) to stand before the track now at `destination` (the
    // list's size or more: the end), keeping their order, then publishes and saves the list:
    // one edit, one save. Nothing moves or is saved when the order stays the same.
    void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination);
    void saveTestTracks();
    // Once, when the engine is prepared: the stored music folder is scanned again (sources
    // queue), then its song count and the Crowd Queue's picture are published.
    void restoreMusicFolder();
    // A folder that cannot be listed is refused: lastError says so and the folder in place
    // stays. Otherwise the folder is stored at once and scanned on the sources queue; a later
    // choice made before the scan began replaces it. Whether the folder was taken.
    bool setCrowdQueueFolder(const std::filesystem::path& folder);
    // Any queue: the Crowd Queue's music folder, none before one is chosen or restored.
    [[nodiscard]] std::optional<std::filesystem::path> crowdQueueFolder() const;
    [[nodiscard]] std::string libraryLabel() const;
    [[nodiscard]] std::optional<std::filesystem::path> fileURL(const protocol::VelvaneAudioSource& source) const;
    void releaseSource(const protocol::VelvaneAudioSource& source);

private:
    EngineCore& core_;
    Channels& channels_;
    Crowd& crowd_;
    const std::shared_ptr<extras::LocalFolderSource> library_;
};

}  // namespace velvane::engine
