/*
 * Builds the source menu's rows and turns a picked row's action text back into a typed action.
 * sourceMenuItems writes the texts that parseSourceMenuAction reads, so a new kind of item needs a
 * change in both. The remaining functions supply labels and the set-up of the open panels.
 */
#include "panels/source_menu_rules.h"

namespace velvane::panels {
namespace {

using protocol::VelvaneAudioSource;

// Shared by the builder and the parser, so both sides agree on the prefixes. The fixed words such
// as "off" are spelled out in each function and must be changed together.
constexpr std::string_view kTestTrackPrefix = "testTrack:";
constexpr std::string_view kAssignDJPrefix = "assignDJ:";

SourceMenuItem item(std::string title, std::string action) {
    return {SourceMenuItem::Kind::item, std::move(title), std::move(action)};
}
SourceMenuItem section(std::string title) { return {SourceMenuItem::Kind::section, std::move(title), {}}; }
SourceMenuItem divider() { return {SourceMenuItem::Kind::divider, {}, {}}; }

// Works on the path's text alone, without checking that the folder exists. An absent or empty path
// gives none.
std::optional<std::filesystem::path> folderOf(const std::optional<std::filesystem::path>& file) {
    if (!file || file->empty()) return std::nullopt;
    return file->parent_path();
}

}  // namespace

std::string livePillText(bool live) { return live ? "\u25CF LIVE" : "OFF"; }

std::string sourceMenuLabel(SourceMenuStyle style, bool live, std::string_view shortTitle) {
    return style == SourceMenuStyle::compact ? std::string(shortTitle) : livePillText(live);
}

std::string sourceMenuAccessibleName(std::string_view fullTitle) {
    return "Channel source, " + std::string(fullTitle);
}

LabelInk sourceMenuLabelInk(bool live, VelvaneChannel channel) noexcept {
    // Tested first, so the channel matters only while live.
    if (!live) return LabelInk::muted;
    return channel == VelvaneChannel::green ? LabelInk::greenInk : LabelInk::white;
}

// With no holding DJ, tracks or DJs the menu has 9 rows. A holding DJ adds 2, two tracks add 4,
// and three DJs put 4 rows in place of the single last one, which makes 18.
std::vector<SourceMenuItem> sourceMenuItems(const std::optional<std::string>& holdingDJ,
                                            const std::vector<SourceMenuChoice>& testTracks,
                                            const std::vector<SourceMenuChoice>& djs) {
    std::vector<SourceMenuItem> items;
    if (holdingDJ) {
        items.push_back({SourceMenuItem::Kind::heldBy, *holdingDJ, {}});
        items.push_back(divider());
    }
    items.push_back(section("This computer"));
    items.push_back(item(VelvaneAudioSource::off().title(), "off"));
    items.push_back(item(VelvaneAudioSource::system().title(), "system"));
    items.push_back(item(VelvaneAudioSource::syncCheck().title(), "syncCheck"));
    if (!testTracks.empty()) {
        items.push_back(divider());
        items.push_back(section("Test tracks"));
        for (const auto& track : testTracks) {
            // The action carries the id rather than the title, so two tracks with the same name
            // remain separate picks.
            items.push_back(item(track.title, std::string(kTestTrackPrefix) + track.id.upperText()));
        }
    }
    items.push_back(divider());
    items.push_back(item(VelvaneAudioSource::crowdQueue().title(), "crowdQueue"));
    items.push_back(item("Choose file\u2026", "chooseFile"));
    items.push_back(divider());
    // Without DJs the title becomes a row that can be picked, instead of a header with nothing
    // under it.
    if (djs.empty()) {
        items.push_back(item(std::string(kAssignDJTitle), "showAssignDJ"));
    } else {
        items.push_back(section(std::string(kAssignDJTitle)));
        for (const auto& dj : djs) items.push_back(item(dj.title, std::string(kAssignDJPrefix) + dj.id.upperText()));
    }
    return items;
}

// Fixed words must match exactly, including case: "Off" gives none. Fields that the kind does not
// use keep their defaults.
std::optional<SourceMenuAction> parseSourceMenuAction(std::string_view action) {
    using Kind = SourceMenuAction::Kind;
    if (action == "off") return SourceMenuAction{Kind::source, VelvaneAudioSource::off(), {}};
    if (action == "system") return SourceMenuAction{Kind::source, VelvaneAudioSource::system(), {}};
    if (action == "syncCheck") return SourceMenuAction{Kind::source, VelvaneAudioSource::syncCheck(), {}};
    if (action == "crowdQueue") return SourceMenuAction{Kind::crowdQueue, {}, {}};
    if (action == "chooseFile") return SourceMenuAction{Kind::chooseFile, {}, {}};
    if (action == "showAssignDJ") return SourceMenuAction{Kind::showAssignDJ, {}, {}};
    // What follows the prefix must parse as a UUID. Whether such a track still exists is not
    // checked here, nor is it for a DJ below, so the caller has to handle an id that has since
    // gone.
    if (action.starts_with(kTestTrackPrefix)) {
        const auto id = protocol::Uuid::parse(action.substr(kTestTrackPrefix.size()));
        if (!id) return std::nullopt;
        return SourceMenuAction{Kind::source, VelvaneAudioSource::testTrack(*id), {}};
    }
    if (action.starts_with(kAssignDJPrefix)) {
        const auto id = protocol::Uuid::parse(action.substr(kAssignDJPrefix.size()));
        if (!id) return std::nullopt;
        return SourceMenuAction{Kind::assignDJ, {}, *id};
    }
    return std::nullopt;
}

std::string audioFileNameFilter() {
    return "Audio files (*.mp3 *.m4a *.aac *.wav *.aiff *.aif *.flac *.ogg *.opus)";
}

OpenPanelSpec chooseTrackPanel(const std::optional<std::filesystem::path>& chosenFile,
                               const std::optional<std::filesystem::path>& panelStartFile) {
    OpenPanelSpec spec{"Choose a track", false, false, {audioFileNameFilter()}, std::nullopt};
    // A chosen file decides alone when there is one; panelStartFile counts only without it.
    spec.startFolder = chosenFile ? folderOf(chosenFile) : folderOf(panelStartFile);
    return spec;
}

// Folders are picked here, so there is no name filter.
OpenPanelSpec crowdQueueFolderPanel() { return {"Choose a music folder for Crowd Queue", true, false, {}, std::nullopt}; }

OpenPanelSpec addTestTracksPanel(const std::optional<std::filesystem::path>& panelStartFile) {
    return {"Add Test Track\u2026", false, true, {audioFileNameFilter()}, folderOf(panelStartFile)};
}

}  // namespace velvane::panels
