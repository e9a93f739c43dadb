/*
 * Translates the engine's sync tools model into values ready to draw. syncToolsPanelSections asks
 * the engine for a role's sections and hands each action to syncToolsRow, which joins the engine's
 * raw value, title and confirmation flag with the icon that iconOf picks here. No state is kept
 * between calls.
 */
#include "panels/sync_tools_rows.h"

namespace velvane::panels {
namespace {

using engine::SyncToolsAction;

struct Icon {
    std::string_view glyph;
    std::string_view fallback;
};

// Material Icons code points, and characters the window's fallback fonts carry.
Icon iconOf(SyncToolsAction action) noexcept {
    switch (action) {
        case SyncToolsAction::resyncMyself: return {"\uE627", "\u21BB"};        // sync, ↻
        case SyncToolsAction::recalculateDelay: return {"\uE310", "\u25CE"};    // headphones, ◎
        case SyncToolsAction::reconnect: return {"\uE63E", "\u2248"};           // wifi, ≈
        case SyncToolsAction::restartAudio: return {"\uE050", "\u266A"};        // volume_up, ♪
        case SyncToolsAction::resyncEveryone: return {"\uE627", "\u21BB"};      // sync, ↻
        case SyncToolsAction::switchToSafeSource: return {"\uE405", "\u266B"};  // music_note, ♫
        case SyncToolsAction::copyDiagnostics: return {"\uE14D", "\u2398"};     // content_copy, ⎘
    }
    // Reached only with a value outside the listed actions; both the glyph and its fallback are
    // then empty.
    return {"", ""};
}

}  // namespace

std::optional<engine::SyncToolsRole> syncToolsRoleFromName(std::string_view name) noexcept {
    // The match is exact and case-sensitive, so "Host" gives no role.
    if (name == "host") return engine::SyncToolsRole::host;
    if (name == "dj") return engine::SyncToolsRole::dj;
    return std::nullopt;
}

SyncToolsRow syncToolsRow(SyncToolsAction action) {
    const Icon icon = iconOf(action);
    // The values fill SyncToolsRow by position. Four neighbouring members are string views, so
    // keep this order in step with the struct: a swapped pair could compile unnoticed.
    return {action,        engine::rawValue(action),         engine::title(action), icon.glyph,
            icon.fallback, engine::needsConfirmation(action)};
}

std::vector<SyncToolsPanelSection> syncToolsPanelSections(engine::SyncToolsRole role) {
    std::vector<SyncToolsPanelSection> out;
    for (const auto& section : engine::sections(role)) {
        SyncToolsPanelSection shown{section.title, {}};
        for (const auto action : section.actions) shown.rows.push_back(syncToolsRow(action));
        out.push_back(std::move(shown));
    }
    return out;
}

std::string syncToolsConfirmTitle(std::optional<SyncToolsAction> waiting) {
    // Returning early keeps a lone "?" from appearing when there is no action to name.
    if (!waiting) return {};
    return std::string(engine::title(*waiting)) + "?";
}

}  // namespace velvane::panels
