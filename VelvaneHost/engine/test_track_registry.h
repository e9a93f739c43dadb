#pragma once
// The host user's test tracks: audio files kept at hand to check the party's sound, stored in
// the defaults as one JSON array, with the one-time move from the older two-slot layout and
// the process-wide id -> name table that audio-source titles read.
//
// Stored form: "velvane.testTracks" holds the JSON text of the array, each track an object
// with the keys "id" (upper-case UUID text), "path" and "name", in that order.
//
// Threads: load, store and the migration run on the engine's main queue. The name table is
// protocol's test-track title table: replaced whole under its own lock, so any thread may read
// a title while the list changes.

#include "platform/user_defaults.h"
#include "protocol/audio_source.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::engine {

struct HostTestTrack {
    protocol::Uuid id;
    std::string path;
    std::string name;
    friend bool operator==(const HostTestTrack&, const HostTestTrack&) = default;
};

inline constexpr std::string_view kTestTracksKey = "velvane.testTracks";
inline constexpr std::string_view kTestTracksMigratedKey = "velvane.testTracks.migratedFromSlots";
inline constexpr std::string_view kTestTrackFallbackName = "Test track";
// The older layout's keys: "velvane.testAudio.<slot>.bookmark" and ".path", slots 1 and 2.
[[nodiscard]] std::string testAudioSlotKey(int slot, std::string_view suffix);

// The JSON text of a list, keys in the stored order.
[[nodiscard]] std::string encodeTestTracks(const std::vector<HostTestTrack>& tracks);
// Nothing when the text is not such an array (each element needs all three keys).
[[nodiscard]] std::optional<std::vector<HostTestTrack>> decodeTestTracks(std::string_view json);

// The stored list, unnormalised; empty when missing or corrupt (the stored value is kept).
[[nodiscard]] std::vector<HostTestTrack> loadTestTracks(const platform::UserDefaults& defaults);
// Normalises the names, stores the list and registers the names.
void storeTestTracks(const std::vector<HostTestTrack>& tracks, platform::UserDefaults& defaults);
// Replaces the whole id -> name table.
void registerTestTrackNames(const std::vector<HostTestTrack>& tracks);
// Removes one id from the table.
void unregisterTestTrackName(const protocol::Uuid& id);
// The stored name of a track: trimmed, else its file name trimmed, else "Test track".
[[nodiscard]] std::string normalizedTestTrackName(const HostTestTrack& track);

// Runs once (guarded by "velvane.testTracks.migratedFromSlots"): moves the two slots' files
// into the list, always deletes the slot keys, stores the list and sets the flag. Returns the
// list it stored (or the current list when it had already run).
std::vector<HostTestTrack> migrateTestTracksFromSlots(platform::UserDefaults& defaults, bool sandboxed);
// File bookmarks do not exist on this system: always nothing, so the slot's path is used.
[[nodiscard]] std::optional<std::filesystem::path> resolveTestTrackBookmark(const std::optional<std::string>& bookmark,
                                                                          bool securityScoped);
// The file's last component trimmed, or "Test track".
[[nodiscard]] std::string testTrackDisplayName(const std::filesystem::path& file);
// The tracks whose path names an existing file system item now, in order.
[[nodiscard]] std::vector<HostTestTrack> existingTestTracks(const std::vector<HostTestTrack>& tracks);
[[nodiscard]] std::optional<protocol::VelvaneAudioSource> firstTestTrackSource(const std::vector<HostTestTrack>& tracks);

}  // namespace velvane::engine
