/*
 * Pins down what the sync tools panel offers: the sections and rows for each role, in order, the
 * role names that are accepted, and what a row carries. The section test turns a name into a role,
 * asks for its sections and compares the titles alone. The other row fields are checked action by
 * action through syncToolsRow, and that loop covers only the actions in its table, so a new action
 * needs its own line there.
 */
#include "panels/sync_tools_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::panels {
namespace {

using engine::SyncToolsAction;
using engine::SyncToolsRole;

struct ShownSection {
    std::string title;
    std::vector<std::string> rows;  // the rows' titles
    // Compares titles and rows in order, so two swapped rows or sections fail the test.
    friend bool operator==(const ShownSection&, const ShownSection&) = default;
};

std::vector<ShownSection> shown(SyncToolsRole role) {
    std::vector<ShownSection> out;
    for (const auto& section : syncToolsPanelSections(role)) {
        ShownSection s{section.title, {}};
        for (const auto& row : section.rows) s.rows.emplace_back(row.title);
        out.push_back(std::move(s));
    }
    return out;
}

TEST(SyncToolsRows, SectionsPerRole) {
    struct Case {
        const char* role;
        std::vector<ShownSection> sections;
    };
    const Case cases[] = {
        {"host",
         {{"This computer", {"Resync myself as listener", "Recalculate headphone delay"}},
          {"Party", {"Reconnect", "Restart audio", "Resync everyone", "Switch to safe source"}},
          {"Diagnostics", {"Copy diagnostics"}}}},
        {"dj",
         {{"Party", {"Reconnect", "Restart audio", "Switch to safe source"}}, {"Diagnostics", {"Copy diagnostics"}}}},
    };
    for (const auto& c : cases) {
        const auto role = syncToolsRoleFromName(c.role);
        // ASSERT, not EXPECT: the role is dereferenced on the next line, which an empty result
        // would make undefined.
        ASSERT_TRUE(role) << c.role;
        EXPECT_EQ(shown(*role), c.sections) << c.role;
    }
}

TEST(SyncToolsRows, RoleNamesAreExact) {
    // The match is case-sensitive and trims nothing: "host" is a role, while "Host" and " host"
    // are not.
    for (const char* name : {"", "Host", "DJ", " host", "guest"}) {
        EXPECT_FALSE(syncToolsRoleFromName(name)) << '"' << name << '"';
    }
}

// Every row hands back the engine's raw value and asks first unless it only measures or copies.
TEST(SyncToolsRows, RowsCarryTheRawValueAndTheConfirmationRule) {
    struct Case {
        SyncToolsAction action;
        const char* raw;
        bool asks;
    };
    const Case cases[] = {
        {SyncToolsAction::resyncMyself, "resyncMyself", true},
        {SyncToolsAction::recalculateDelay, "recalculateDelay", false},
        {SyncToolsAction::reconnect, "reconnect", true},
        {SyncToolsAction::restartAudio, "restartAudio", true},
        {SyncToolsAction::resyncEveryone, "resyncEveryone", true},
        {SyncToolsAction::switchToSafeSource, "switchToSafeSource", true},
        {SyncToolsAction::copyDiagnostics, "copyDiagnostics", false},
    };
    for (const auto& c : cases) {
        const SyncToolsRow row = syncToolsRow(c.action);
        EXPECT_EQ(row.rawValue, c.raw);
        EXPECT_EQ(engine::syncToolsActionFromRaw(row.rawValue), c.action) << c.raw;
        EXPECT_EQ(row.needsConfirmation, c.asks) << c.raw;
        EXPECT_FALSE(row.iconGlyph.empty()) << c.raw;
        EXPECT_FALSE(row.iconFallback.empty()) << c.raw;
    }
}

TEST(SyncToolsRows, ConfirmTitleIsTheActionsTitleAsked) {
    // With no action to confirm the title is empty, not a lone question mark.
    EXPECT_EQ(syncToolsConfirmTitle(std::nullopt), "");
    EXPECT_EQ(syncToolsConfirmTitle(SyncToolsAction::resyncEveryone), "Resync everyone?");
    EXPECT_EQ(syncToolsConfirmTitle(SyncToolsAction::reconnect), "Reconnect?");
    EXPECT_EQ(syncToolsConfirmTitle(SyncToolsAction::resyncMyself), "Resync myself as listener?");
}

}  // namespace
}  // namespace velvane::panels
