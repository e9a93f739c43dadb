#pragma once
// What the sync-tools panel and the Settings tab draw for one role: the titled sections of
// rows, each row's icon and whether it asks first, and the confirmation's texts. Built from the
// engine's sync tools model (engine/sync_tools_model.h), so every place that shows the tools
// agrees with the engine on titles, order and confirmations.
//
// Pure functions, safe on any thread.

#include "engine/sync_tools_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::panels {

// The line above the tools in the DJ role (the host's is its delay line).
inline constexpr std::string_view kDJBoothLine = "DJ booth \u2014 live capture";

// One action's row.
struct SyncToolsRow {
    engine::SyncToolsAction action;
    std::string_view rawValue;  // the engine's case name, what the panel hands its owner
    std::string_view title;
    // The icon font's glyph (UTF-8), and the plain character drawn when that font is missing.
    std::string_view iconGlyph;
    std::string_view iconFallback;
    bool needsConfirmation = false;
    friend bool operator==(const SyncToolsRow&, const SyncToolsRow&) = default;
};

struct SyncToolsPanelSection {
    std::string title;  // the section's identity in lists
    std::vector<SyncToolsRow> rows;
    friend bool operator==(const SyncToolsPanelSection&, const SyncToolsPanelSection&) = default;
};

// "host" or "dj"; anything else names no role.
[[nodiscard]] std::optional<engine::SyncToolsRole> syncToolsRoleFromName(std::string_view name) noexcept;

// The role's sections in order, each with its rows in order (engine::sections).
[[nodiscard]] std::vector<SyncToolsPanelSection> syncToolsPanelSections(engine::SyncToolsRole role);

[[nodiscard]] SyncToolsRow syncToolsRow(engine::SyncToolsAction action);

// The confirmation's title: the waiting action's title and "?"; empty while nothing waits.
[[nodiscard]] std::string syncToolsConfirmTitle(std::optional<engine::SyncToolsAction> waiting);

}  // namespace velvane::panels
