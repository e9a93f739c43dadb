/*
 * Keeps the test tracks as JSON text under one key of the defaults store and hands their display
 * names to the protocol layer. storeTestTracks is the writing path: it fills in blank names, saves
 * the list, then registers the names; loadTestTracks reads the list back without registering
 * anything. migrateTestTracksFromSlots folds two per-slot entries into the list, guarded by a
 * stored flag. Each store replaces the whole list, so two load, change and store sequences must
 * not overlap, or the later one discards the earlier one's change.
 */
#include "engine/test_track_registry.h"

#include "protocol/text_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <unordered_map>

namespace velvane::engine {
namespace {

// "/music/a.wav/" gives "a.wav", and a path without a slash comes back whole. A path of slashes
// alone gives empty text, which callers must handle.
std::string lastComponent(std::string_view path) {
    std::string_view view = path;
    while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
    const auto slash = view.rfind('/');
    return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

// Tries the given name, then the file's name, then the fixed fallback; a blank candidate counts as
// missing.
std::string nameOrFallback(std::string_view name, std::string_view path) {
    auto trimmed = protocol::trimmedWhitespaceAndNewlines(name);
    if (!trimmed.empty()) return trimmed;
    trimmed = protocol::trimmedWhitespaceAndNewlines(lastComponent(path));
    if (!trimmed.empty() && trimmed != "/") return trimmed;
    return std::string(kTestTrackFallbackName);
}

}  // namespace

// Slot 1 with ".path" gives "velvane.testAudio.1.path". The text must match the keys already in
// the store, or the migration finds nothing.
std::string testAudioSlotKey(int slot, std::string_view suffix) {
    return "velvane.testAudio." + std::to_string(slot) + std::string(suffix);
}

std::string encodeTestTracks(const std::vector<HostTestTrack>& tracks) {
    // The ordered type keeps id, path, name in the order they are set; plain json would sort the
    // keys.
    auto array = nlohmann::ordered_json::array();
    for (const auto& track : tracks) {
        nlohmann::ordered_json object;
        object["id"] = track.id.upperText();
        object["path"] = track.path;
        object["name"] = track.name;
        array.push_back(std::move(object));
    }
    // One line without indentation, non-ASCII text left unescaped. The replace handler matters for
    // paths that are not valid UTF-8: the default one would throw.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<HostTestTrack>> decodeTestTracks(std::string_view json) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::vector<HostTestTrack> tracks;
    for (const auto& element : parsed) {
        // All or nothing: one bad element rejects the whole list. Extra keys are ignored, and "[]"
        // is a valid empty list, not a failure.
        if (!element.is_object()) return std::nullopt;
        auto id = element.find("id");
        auto path = element.find("path");
        auto name = element.find("name");
        if (id == element.end() || path == element.end() || name == element.end()) return std::nullopt;
        if (!id->is_string() || !path->is_string() || !name->is_string()) return std::nullopt;
        auto uuid = protocol::Uuid::parse(id->get<std::string>());
        if (!uuid) return std::nullopt;
        tracks.push_back({*uuid, path->get<std::string>(), name->get<std::string>()});
    }
    return tracks;
}

std::vector<HostTestTrack> loadTestTracks(const platform::UserDefaults& defaults) {
    auto stored = defaults.string(kTestTracksKey);
    if (!stored) return {};
    auto decoded = decodeTestTracks(*stored);
    // An unreadable list looks the same to the caller as an absent one; the stored text is left as
    // it is.
    return decoded ? std::move(*decoded) : std::vector<HostTestTrack>{};
}

std::string normalizedTestTrackName(const HostTestTrack& track) { return nameOrFallback(track.name, track.path); }

void storeTestTracks(const std::vector<HostTestTrack>& tracks, platform::UserDefaults& defaults) {
    std::vector<HostTestTrack> normalized;
    normalized.reserve(tracks.size());
    // Works on a copy: the caller's tracks keep their blank names, while the saved list and the
    // registered titles get the filled-in ones.
    for (const auto& track : tracks) normalized.push_back({track.id, track.path, normalizedTestTrackName(track)});
    (void)defaults.set(kTestTracksKey, encodeTestTracks(normalized));
    registerTestTrackNames(normalized);
}

void registerTestTrackNames(const std::vector<HostTestTrack>& tracks) {
    std::unordered_map<protocol::Uuid, std::string> names;
    // If an id occurs twice, the later track's name wins.
    for (const auto& track : tracks) names[track.id] = normalizedTestTrackName(track);
    protocol::replaceTestTrackTitles(std::move(names));
}

// Removes the title only; the saved list still holds the track until storeTestTracks writes one
// without it.
void unregisterTestTrackName(const protocol::Uuid& id) { protocol::removeTestTrackTitle(id); }

std::vector<HostTestTrack> migrateTestTracksFromSlots(platform::UserDefaults& defaults, bool sandboxed) {
    auto tracks = loadTestTracks(defaults);
    // This return registers no names; only a run that reaches storeTestTracks below does.
    if (defaults.boolean(kTestTracksMigratedKey).value_or(false)) return tracks;
    for (int slot = 1; slot <= 2; ++slot) {
        const auto bookmarkKey = testAudioSlotKey(slot, ".bookmark");
        const auto pathKey = testAudioSlotKey(slot, ".path");
        auto file = resolveTestTrackBookmark(defaults.string(bookmarkKey), sandboxed);
        // The plain path is used only when the bookmark gives no file; an empty path counts as
        // none.
        if (!file) {
            auto path = defaults.string(pathKey);
            if (path && !path->empty()) file = std::filesystem::path(*path);
        }
        if (file) {
            const auto path = file->string();
            // Compared as exact text, so two slots with the same path give one track, and a path
            // already in the list keeps its id.
            const bool known = std::any_of(tracks.begin(), tracks.end(), [&](const auto& t) { return t.path == path; });
            if (!known) tracks.push_back({protocol::Uuid::random(), path, testTrackDisplayName(*file)});
        }
        (void)defaults.remove(bookmarkKey);
        (void)defaults.remove(pathKey);
    }
    // Stored before the flag is set: a run that ends between the two is repeated, and finds its
    // tracks in the saved list.
    storeTestTracks(tracks, defaults);
    (void)defaults.set(kTestTracksMigratedKey, true);
    return tracks;
}

std::optional<std::filesystem::path> resolveTestTrackBookmark(const std::optional<std::string>&, bool) {
    return std::nullopt;
}

std::string testTrackDisplayName(const std::filesystem::path& file) {
    // The extension stays: "/music/beat.wav" gives "beat.wav".
    auto trimmed = protocol::trimmedWhitespaceAndNewlines(lastComponent(file.string()));
    return trimmed.empty() || trimmed == "/" ? std::string(kTestTrackFallbackName) : trimmed;
}

std::vector<HostTestTrack> existingTestTracks(const std::vector<HostTestTrack>& tracks) {
    std::vector<HostTestTrack> existing;
    for (const auto& track : tracks) {
        std::error_code error;
        // With an error code, exists returns false instead of throwing, so a path that cannot be
        // checked is left out like a missing one. Order is kept and the saved list is untouched.
        if (!track.path.empty() && std::filesystem::exists(track.path, error)) existing.push_back(track);
    }
    return existing;
}

std::optional<protocol::VelvaneAudioSource> firstTestTrackSource(const std::vector<HostTestTrack>& tracks) {
    // front() on an empty vector is undefined, so this test must come first.
    if (tracks.empty()) return std::nullopt;
    return protocol::VelvaneAudioSource::testTrack(tracks.front().id);
}

}  // namespace velvane::engine
