#pragma once
// The music-folder library of the Crowd Queue: the chosen folder (remembered under
// "velvane.crowdQueueFolder"), its songs in title order and each song's file.
//
// Queues: setFolder and rescan run on the scan queue given at construction (the host
// engine's sources queue); they walk the folder and read tags without holding the lock and
// swap the new library in at the end, so readers on any thread (search, song, match,
// fileForSong, songCount, folder) never wait for a scan and see the old library or the new
// one, never a mix. Readers take the lock only to copy one shared pointer.
//
// A scan walks the folder at every depth in name order, skips hidden names (a leading ".")
// and whatever they hold, symbolic links and entries it cannot read, and keeps regular files
// whose lower-cased extension is mp3, m4a, wav, aiff or aif. A file whose tags cannot be
// read is still listed, titled by its file name, artist "Unknown", duration 0. Titles and
// artists are always valid UTF-8 (bytes that are not become U+FFFD).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extras/locale_collator.h"
#include "extras/song.h"
#include "extras/song_tag_reader.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"
#include "platform/task_queue.h"
#include "platform/user_defaults.h"

namespace velvane::extras {

inline constexpr std::string_view kCrowdQueueFolderKey = "velvane.crowdQueueFolder";

// How far a scan has come: files looked at (regular, not hidden) and songs found so far.
struct ScanProgress {
    std::uint64_t filesSeen = 0;
    std::uint64_t songsFound = 0;
    bool finished = false;
    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

// Called on the scan queue while a scan runs: after every kProgressStep files and once at
// the end with finished set. Must not call back into the library's scan operations.
using ScanProgressObserver = std::function<void(const ScanProgress&)>;

enum class FolderScanError : std::uint8_t {
    folderUnreadable,  // no such folder, not a folder, or no access: the library is now empty
};

class LocalFolderSource {
public:
    static constexpr std::uint64_t kProgressStep = 64;

    // Restores the folder from the defaults when a file or folder still exists at the stored
    // path (the stored text is left alone otherwise). Does not scan.
    LocalFolderSource(platform::TaskQueue& scanQueue, platform::UserDefaults& defaults,
                      std::shared_ptr<const SongTagReader> tagReader,
                      std::shared_ptr<const LocaleCollator> collator);
    LocalFolderSource(const LocalFolderSource&) = delete;
    LocalFolderSource& operator=(const LocalFolderSource&) = delete;

    // Scan queue. Sets the folder, stores its path when persist is true (even when the folder
    // does not exist), then rescans it.
    platform::Result<ScanProgress, FolderScanError> setFolder(const std::filesystem::path& folder, bool persist,
                                                              const ScanProgressObserver& observer = {});
    // Any thread. Sets the folder and stores its path when persist is true, without scanning:
    // folder() answers the new folder at once while the songs stay those of the last scan
    // until a rescan of it swaps them.
    void chooseFolder(const std::filesystem::path& folder, bool persist);
    // Scan queue. Replaces the songs and files with a fresh scan of the folder; a folder that
    // cannot be walked empties the library (the folder setting is kept) and fails.
    platform::Result<ScanProgress, FolderScanError> rescan(const std::filesystem::path& folder,
                                                           const ScanProgressObserver& observer = {});

    // Any thread. Every song whose lower-cased title or artist contains the trimmed,
    // lower-cased query, in library order; the whole library for a blank query.
    [[nodiscard]] std::vector<Song> search(std::string_view query) const;
    // Any thread. The song with that id.
    [[nodiscard]] std::optional<Song> song(const protocol::Uuid& id) const;
    // Any thread. The best song for a request (trimmed, lower-cased): title and artist equal
    // (artist only when given), else title equal, else one title containing the other; none
    // for a blank title.
    [[nodiscard]] std::optional<Song> match(std::string_view title, std::string_view artist) const;
    // Any thread. The file of a song of the current library.
    [[nodiscard]] std::optional<std::filesystem::path> fileForSong(const protocol::Uuid& id) const;
    // Any thread.
    [[nodiscard]] std::size_t songCount() const;
    [[nodiscard]] std::vector<Song> songs() const;
    [[nodiscard]] std::optional<std::filesystem::path> folder() const;
    // The folder's last path component, "" when none is chosen.
    [[nodiscard]] std::string folderName() const;
    // Any thread: the progress of the scan running now, or of the last one.
    [[nodiscard]] ScanProgress lastProgress() const;

private:
    struct Entry {
        Song song;
        std::string lowerTitle;
        std::string lowerArtist;
    };
    struct Library {
        std::vector<Entry> entries;  // title order
        std::unordered_map<protocol::Uuid, std::filesystem::path> files;
    };

    [[nodiscard]] std::shared_ptr<const Library> library() const;
    void publishProgress(const ScanProgress& progress, const ScanProgressObserver& observer);

    platform::TaskQueue& scanQueue_;
    platform::UserDefaults& defaults_;
    const std::shared_ptr<const SongTagReader> tagReader_;
    const std::shared_ptr<const LocaleCollator> collator_;

    mutable platform::Mutex mutex_;
    std::shared_ptr<const Library> library_ VELVANE_GUARDED_BY(mutex_);
    std::optional<std::filesystem::path> folder_ VELVANE_GUARDED_BY(mutex_);
    ScanProgress progress_ VELVANE_GUARDED_BY(mutex_);
};

// The folder's last path component, a trailing separator ignored; "" for an empty path or "/".
[[nodiscard]] std::string lastPathComponent(const std::filesystem::path& folder);

// Any thread. Whether `folder` is a folder whose entries can be listed now.
[[nodiscard]] bool isReadableFolder(const std::filesystem::path& folder);

// The text the user sees when a chosen music folder cannot be read.
[[nodiscard]] std::string unreadableFolderText(const std::filesystem::path& folder);

// True when the lower-cased extension (without the dot) is one the library plays.
[[nodiscard]] bool isLibraryAudioExtension(const std::filesystem::path& file);

}  // namespace velvane::extras
