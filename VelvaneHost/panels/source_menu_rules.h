#pragma once
// A channel's source menu, its assign-DJ popover and the open panels, without a toolkit: the
// labels, the items built each time the menu opens, the popover's texts and each panel's set-up.
// Pure functions, safe on any thread.

#include "protocol/audio_source.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::panels {

using protocol::VelvaneChannel;

enum class SourceMenuStyle { compact, livePill };

// "● LIVE" live, else "OFF".
[[nodiscard]] std::string livePillText(bool live);
// compact: the short source title; livePill: livePillText.
[[nodiscard]] std::string sourceMenuLabel(SourceMenuStyle style, bool live, std::string_view shortTitle);
// "Channel source, " and the full source title.
[[nodiscard]] std::string sourceMenuAccessibleName(std::string_view fullTitle);

// The label's ink: muted when not live, the green ink on a live green channel, else white.
enum class LabelInk { muted, greenInk, white };
[[nodiscard]] LabelInk sourceMenuLabelInk(bool live, VelvaneChannel channel) noexcept;

// One line of the menu: a not selectable DJ name, a divider, a section header or an item
// whose pick is its action text.
struct SourceMenuItem {
    enum class Kind { heldBy, divider, section, item };
    Kind kind = Kind::item;
    std::string title;
    std::string action;  // items only (below)
    friend bool operator==(const SourceMenuItem&, const SourceMenuItem&) = default;
};

// A test track or a DJ offered: its id and the title shown (the track's name; the DJ's
// picker label).
struct SourceMenuChoice {
    protocol::Uuid id;
    std::string title;
};

// The menu in order: the DJ holding the channel and a divider (when one does); the section
// "This computer" with "Off", "This computer's audio", "Sync Check"; the section "Test tracks"
// (only with at least one track); "Crowd Queue" and "Choose file…"; the section "Assign a DJ"
// with one item per DJ, or with none a single item "Assign a DJ" that opens the popover.
// Sections after the first are set off by a divider. No item is ever disabled.
[[nodiscard]] std::vector<SourceMenuItem> sourceMenuItems(const std::optional<std::string>& holdingDJ,
                                                          const std::vector<SourceMenuChoice>& testTracks,
                                                          const std::vector<SourceMenuChoice>& djs);

// An item's action text parsed: "off", "system", "syncCheck", "testTrack:<UUID>" (a source),
// "crowdQueue", "chooseFile", "assignDJ:<UUID>", "showAssignDJ"; anything else gives none.
struct SourceMenuAction {
    enum class Kind { source, crowdQueue, chooseFile, assignDJ, showAssignDJ };
    Kind kind = Kind::source;
    protocol::VelvaneAudioSource source;  // source only
    protocol::Uuid dj;                    // assignDJ only
};
[[nodiscard]] std::optional<SourceMenuAction> parseSourceMenuAction(std::string_view action);

// The menu's DJ section and single item, and the assign-DJ popover's title.
inline constexpr std::string_view kAssignDJTitle = "Assign a DJ";

// The open panels' set-up.
struct OpenPanelSpec {
    std::string title;
    bool chooseFolders = false;  // else files
    bool multiple = false;
    std::vector<std::string> nameFilters;  // empty: not restricted
    std::optional<std::filesystem::path> startFolder;  // none: the panel's default
    friend bool operator==(const OpenPanelSpec&, const OpenPanelSpec&) = default;
};
// "Choose a track": one audio file; opens in the chosen file's folder, else in that of the
// panel start file, else the default.
[[nodiscard]] OpenPanelSpec chooseTrackPanel(const std::optional<std::filesystem::path>& chosenFile,
                                             const std::optional<std::filesystem::path>& panelStartFile);
// "Choose a music folder for Crowd Queue": one folder, the default start.
[[nodiscard]] OpenPanelSpec crowdQueueFolderPanel();
// "Add Test Track…": audio files, several; opens in the panel start file's folder.
[[nodiscard]] OpenPanelSpec addTestTracksPanel(const std::optional<std::filesystem::path>& panelStartFile);
// The audio files the decoder plays, as one name filter ("Audio files (*.mp3 …)").
[[nodiscard]] std::string audioFileNameFilter();

}  // namespace velvane::panels
