/*
 * Turns a folder tree into a searchable song list. A rescan walks the tree with its own stack,
 * reads each audio file's tags, stores lower-cased titles and artists for later matching, sorts
 * the result and publishes it as a finished Library. Lookups hold a shared pointer to the Library
 * they started with, so one replaced in the middle of a call lives on until its last reader is
 * done. The folder setting and the scan progress share the mutex but change separately from the
 * songs, so folder() can name a folder whose songs are not loaded yet.
 */
#include "extras/local_folder_source.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "platform/system_log.h"
#include "protocol/text_rules.h"

#include <unicode/unistr.h>

namespace velvane::extras {

namespace fs = std::filesystem;

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text) {
        // Changes only A to Z, so the result does not depend on the process locale and the bytes
        // of multi-byte characters pass through untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// File names, and tags of some formats, are bytes in no promised encoding; every text the
// library hands on (to the window, the wire, the collator) is UTF-8, with U+FFFD in place of
// bytes that are not.
std::string validUtf8(std::string text) {
    // Valid text goes back as it came; only broken text takes the trip through UTF-16 that puts in
    // the replacement characters.
    if (protocol::isValidUtf8(text)) return text;
    std::string repaired;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUTF8String(repaired);
    return repaired;
}

bool isHidden(const fs::path& entry) {
    const std::string name = entry.filename().string();
    return !name.empty() && name.front() == '.';
}

// One folder being walked: its entries in name order and the next one to look at.
struct WalkFrame {
    std::vector<fs::path> entries;
    // Reaching entries.size() means the folder is done and its frame can be popped.
    std::size_t next = 0;
};

// The folder's entries in name order, hidden ones left out; nothing when it cannot be read.
std::optional<std::vector<fs::path>> listFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return std::nullopt;
    std::vector<fs::path> entries;
    // An error partway through ends the listing but keeps the entries read so far.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        if (!isHidden(it->path())) entries.push_back(it->path());
    }
    // The file system promises no order; sorting makes the walk, and with it the order of songs
    // with equal titles, repeatable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

bool isReadableFolder(const fs::path& folder) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return false;
    // Opened without skip_permission_denied, so a folder that denies access reports an error
    // instead of looking empty.
    const fs::directory_iterator it(folder, error);
    return !error;
}

std::string lastPathComponent(const fs::path& folder) {
    fs::path trimmed = folder;
    // A trailing separator leaves the filename empty: "/music/rock/" first becomes "/music/rock",
    // which then gives "rock".
    if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

std::string unreadableFolderText(const fs::path& folder) {
    auto name = lastPathComponent(folder);
    // The root has no last component, so the message shows the whole path, "/".
    if (name.empty()) name = folder.string();
    return "Can't read the music folder \u201c" + validUtf8(name) + "\u201d.";
}

bool isLibraryAudioExtension(const fs::path& file) {
    static const std::array<std::string_view, 5> kExtensions{".mp3", ".m4a", ".wav", ".aiff", ".aif"};
    // extension() keeps the dot and takes only the last part, so "song.live.MP3" is looked up as
    // ".mp3".
    const std::string extension = asciiLower(file.extension().string());
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

// The library starts as an empty Library, not a null pointer, so lookups work before the first
// scan.
LocalFolderSource::LocalFolderSource(platform::TaskQueue& scanQueue, platform::UserDefaults& defaults,
                                     std::shared_ptr<const SongTagReader> tagReader,
                                     std::shared_ptr<const LocaleCollator> collator)
    : scanQueue_(scanQueue),
      defaults_(defaults),
      tagReader_(std::move(tagReader)),
      collator_(std::move(collator)),
      library_(std::make_shared<Library>()) {
    const std::optional<std::string> stored = defaults_.string(kCrowdQueueFolderKey);
    if (!stored || stored->empty()) return;
    std::error_code error;
    // With an error_code a failed lookup answers false instead of throwing, and the source then
    // starts without a folder.
    if (fs::exists(fs::path(*stored), error)) {
        platform::MutexLock lock(mutex_);
        folder_ = fs::path(*stored);
    }
}

platform::Result<ScanProgress, FolderScanError> LocalFolderSource::setFolder(const fs::path& folder, bool persist,
                                                                             const ScanProgressObserver& observer) {
    RUN_ON(scanQueue_);
    // The folder is set before the scan, so folder() keeps the new choice even when the scan
    // fails.
    chooseFolder(folder, persist);
    return rescan(folder, observer);
}

void LocalFolderSource::chooseFolder(const fs::path& folder, bool persist) {
    {
        platform::MutexLock lock(mutex_);
        folder_ = folder;
    }
    if (!persist) return;
    // A failed save is only logged: folder_ is already set, so the choice still holds in this
    // process.
    if (auto stored = defaults_.set(kCrowdQueueFolderKey, folder.string()); !stored) {
        platform::systemLog("Velvane crowd queue folder not saved: " + stored.error().message);
    }
}

platform::Result<ScanProgress, FolderScanError> LocalFolderSource::rescan(const fs::path& folder,
                                                                          const ScanProgressObserver& observer) {
    RUN_ON(scanQueue_);
    ScanProgress progress;
    // Publishing zeros first clears the counts and the finished flag of the scan before, so
    // lastProgress() does not pass them off as this scan's. The observer gets this call too.
    publishProgress(progress, observer);

    auto fresh = std::make_shared<Library>();
    std::vector<WalkFrame> stack;
    if (auto top = listFolder(folder)) {
        stack.push_back(WalkFrame{std::move(*top), 0});
    } else {
        {
            platform::MutexLock lock(mutex_);
            library_ = std::move(fresh);
        }
        progress.finished = true;
        publishProgress(progress, observer);
        return platform::fail(FolderScanError::folderUnreadable);
    }

    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The path is copied and next advanced before a subfolder is pushed, because push_back may
        // move the frames and leave the frame reference dangling.
        const fs::path entry = frame.entries[frame.next++];
        std::error_code error;
        // symlink_status does not follow links, so a link back to a parent folder cannot send the
        // walk round in circles.
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error) continue;
        if (status.type() == fs::file_type::directory) {
            // The subfolder goes on top of the stack and is walked in full before its parent
            // continues. One that cannot be listed is passed over and the scan goes on.
            if (auto children = listFolder(entry)) stack.push_back(WalkFrame{std::move(*children), 0});
            continue;
        }
        if (status.type() != fs::file_type::regular) continue;  // links, devices, sockets

        // Counts regular files of every kind, not just audio, so filesSeen can be far above
        // songsFound.
        ++progress.filesSeen;
        if (isLibraryAudioExtension(entry)) {
            Song song;
            song.id = songIDForFile(entry);
            // Fallbacks go in first and each tag replaces only its own: a file with a title tag
            // but no artist tag keeps kUnknownArtist.
            song.title = entry.stem().string();
            song.artist = kUnknownArtist;
            if (auto tags = tagReader_->read(entry)) {
                if (tags->title) song.title = *tags->title;
                if (tags->artist) song.artist = *tags->artist;
                song.durationMs = tags->durationMs;
            }
            song.title = validUtf8(std::move(song.title));
            song.artist = validUtf8(std::move(song.artist));
            // Lower-cased after the UTF-8 repair and once per scan, so searches need to convert
            // only the query. The song is copied here, which leaves song.id usable below.
            Entry item{song, protocol::lowercased(song.title), protocol::lowercased(song.artist)};
            fresh->files.emplace(song.id, entry);
            fresh->entries.push_back(std::move(item));
            ++progress.songsFound;
        }
        // Folders and skipped entries never reach this line, so one count is not reported twice.
        // With 130 files the reports come at 64 and 128, then the final one.
        if (progress.filesSeen % kProgressStep == 0) publishProgress(progress, observer);
    }

    // Stable, so titles the collator does not tell apart stay in walk order.
    std::stable_sort(fresh->entries.begin(), fresh->entries.end(), [this](const Entry& a, const Entry& b) {
        return collator_->less(a.song.title, b.song.title);
    });
    {
        platform::MutexLock lock(mutex_);
        library_ = std::move(fresh);
    }
    // Set after the swap, so anyone who sees finished already finds the new songs in place.
    progress.finished = true;
    publishProgress(progress, observer);
    return progress;
}

void LocalFolderSource::publishProgress(const ScanProgress& progress, const ScanProgressObserver& observer) {
    {
        platform::MutexLock lock(mutex_);
        progress_ = progress;
    }
    // Called without the mutex held, so the observer may use readers such as lastProgress() or
    // songCount(), which lock it.
    if (observer) observer(progress);
}

std::shared_ptr<const LocalFolderSource::Library> LocalFolderSource::library() const {
    platform::MutexLock lock(mutex_);
    return library_;
}

std::vector<Song> LocalFolderSource::search(std::string_view query) const {
    const auto current = library();
    const std::string needle = protocol::lowercased(protocol::trimmedWhitespaceAndNewlines(query));
    std::vector<Song> found;
    for (const Entry& entry : current->entries) {
        // The query "  BEAT " is reduced to "beat" and finds the title "Heartbeat".
        if (needle.empty() || entry.lowerTitle.find(needle) != std::string::npos ||
            entry.lowerArtist.find(needle) != std::string::npos) {
            found.push_back(entry.song);
        }
    }
    return found;
}

std::optional<Song> LocalFolderSource::song(const protocol::Uuid& id) const {
    const auto current = library();
    // Walks the entries because the files map leads from an id to a path, not to a Song.
    for (const Entry& entry : current->entries) {
        if (entry.song.id == id) return entry.song;
    }
    return std::nullopt;
}

std::optional<Song> LocalFolderSource::match(std::string_view title, std::string_view artist) const {
    const std::string wantedTitle = protocol::lowercased(protocol::trimmedWhitespaceAndNewlines(title));
    const std::string wantedArtist = protocol::lowercased(protocol::trimmedWhitespaceAndNewlines(artist));
    if (wantedTitle.empty()) return std::nullopt;
    const auto current = library();
    // Each rule gets its own pass over the whole library, so an exact hit far down the list beats
    // a looser one near the top. With an artist given, a "Home" by that artist wins over another
    // "Home" listed earlier.
    for (const Entry& entry : current->entries) {
        if (entry.lowerTitle == wantedTitle && (wantedArtist.empty() || entry.lowerArtist == wantedArtist)) {
            return entry.song;
        }
    }
    // Finds something only when an artist was given and no song had both; from here on the artist
    // is ignored.
    for (const Entry& entry : current->entries) {
        if (entry.lowerTitle == wantedTitle) return entry.song;
    }
    for (const Entry& entry : current->entries) {
        // Looks both ways: a request for "home (live)" finds "home", and one for "home" finds
        // "home again". The first hit in title order wins, not the closest.
        if (entry.lowerTitle.find(wantedTitle) != std::string::npos ||
            wantedTitle.find(entry.lowerTitle) != std::string::npos) {
            return entry.song;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> LocalFolderSource::fileForSong(const protocol::Uuid& id) const {
    const auto current = library();
    const auto it = current->files.find(id);
    if (it == current->files.end()) return std::nullopt;
    return it->second;
}

// The temporary shared pointer lasts until the end of the expression, so the count is read from a
// live Library.
std::size_t LocalFolderSource::songCount() const { return library()->entries.size(); }

std::vector<Song> LocalFolderSource::songs() const {
    const auto current = library();
    std::vector<Song> all;
    all.reserve(current->entries.size());
    for (const Entry& entry : current->entries) all.push_back(entry.song);
    return all;
}

std::optional<fs::path> LocalFolderSource::folder() const {
    platform::MutexLock lock(mutex_);
    return folder_;
}

std::string LocalFolderSource::folderName() const {
    const auto chosen = folder();
    return chosen ? lastPathComponent(*chosen) : std::string();
}

ScanProgress LocalFolderSource::lastProgress() const {
    platform::MutexLock lock(mutex_);
    return progress_;
}

}  // namespace velvane::extras
