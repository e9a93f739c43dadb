/*
 * Checks how a party log's save location is worked out: the folder to offer, a free name inside
 * it, the path meant by what the user typed, and the question before replacing a file. Nothing
 * touches the disk, because the rules ask about existing folders and taken names through functions
 * that the tests answer from small sets.
 */
#include "app/details_pane/details_pane_text.h"
#include "app/details_pane/party_log_save_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velvane::app {
namespace {

namespace fs = std::filesystem;

TEST(PartyLogSaveFolder, DownloadsWhenItIsAFolderElseHome) {
    // The set is captured by value, so the returned function can outlive the argument it was made
    // from.
    const auto folders = [](std::set<fs::path> existing) {
        return [existing](const fs::path& path) { return existing.count(path) > 0; };
    };
    EXPECT_EQ(partyLogSaveFolder("/home/dj/Downloads", "/home/dj", folders({"/home/dj", "/home/dj/Downloads"})),
              "/home/dj/Downloads");
    // Downloads is missing here and has no path at all in the next case; both fall back to home.
    EXPECT_EQ(partyLogSaveFolder("/home/dj/Downloads", "/home/dj", folders({"/home/dj"})), "/home/dj");
    EXPECT_EQ(partyLogSaveFolder("", "/home/dj", folders({"/home/dj"})), "/home/dj");
}

TEST(UniqueFileName, TheNameOrTheFirstFreeNumberedOne) {
    struct Case {
        std::set<std::string> taken;
        const char* name;
        const char* unique;
    };
    // Numbering starts at 2, goes before the extension and takes the first gap: with a.txt and
    // a-3.txt taken, the answer is a-2.txt.
    const Case cases[] = {
        {{}, "velvane-party-log-2026-03-07-210405.txt", "velvane-party-log-2026-03-07-210405.txt"},
        {{"velvane-party-log-2026-03-07-210405.txt"}, "velvane-party-log-2026-03-07-210405.txt",
         "velvane-party-log-2026-03-07-210405-2.txt"},
        {{"a.txt", "a-2.txt", "a-3.txt"}, "a.txt", "a-4.txt"},
        {{"a.txt", "a-3.txt"}, "a.txt", "a-2.txt"},
        {{"log"}, "log", "log-2"},  // no extension
    };
    for (const Case& c : cases) {
        // The rule must ask about the full path in the save folder, so the parent is checked on
        // every question before the name is looked up.
        const auto taken = [&](const fs::path& path) {
            EXPECT_EQ(path.parent_path(), "/saves");
            return c.taken.count(path.filename().string()) > 0;
        };
        EXPECT_EQ(uniqueFileName(c.name, "/saves", taken), c.unique) << c.name;
    }
}

TEST(ChosenSaveFile, AbsoluteHomeOrInsideThePanelsFolder) {
    struct Case {
        const char* chosen;
        const char* file;
    };
    // Relative paths start from the panel's folder, and dots are resolved in the text of the path,
    // so ../party.txt leaves Downloads for home. A tilde means home only when it stands alone or
    // before a slash.
    const Case cases[] = {
        {"/srv/logs/party.txt", "/srv/logs/party.txt"},
        {"/srv/logs/../party.txt", "/srv/party.txt"},
        {"party.txt", "/home/dj/Downloads/party.txt"},  // a name as typed
        {"sub/party.txt", "/home/dj/Downloads/sub/party.txt"},
        {"../party.txt", "/home/dj/party.txt"},
        {"~/party.txt", "/home/dj/party.txt"},
        {"~", "/home/dj"},
        {"~dj/party.txt", "/home/dj/Downloads/~dj/party.txt"},  // no other user's home
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chosenSaveFile(c.chosen, "/home/dj/Downloads", "/home/dj"), fs::path(c.file)) << c.chosen;
    }
}

TEST(PartyLogReplaceQuestion, NamesTheFileAndItsFolder) {
    // The name is set in curly quotes, written as escapes so that the expected text does not
    // depend on the source file's encoding.
    EXPECT_EQ(partyLogReplaceQuestion("party.txt"), "\u201Cparty.txt\u201D already exists. Do you want to replace it?");
    EXPECT_EQ(partyLogReplaceDetail("Downloads"),
              "A file with the same name already exists in \u201CDownloads\u201D. Replacing it will overwrite its "
              "current contents.");
}

}  // namespace
}  // namespace velvane::app
