#include "panels/open_panel_rules.h"

#include <gtest/gtest.h>

namespace velvane::panels {
namespace {

using std::filesystem::path;

// The panels used to open in the process's working folder and took a typed path only after
// Ctrl+L; they open where asked, else in the last folder used, else home, and read a typed path
// from the folder shown.
TEST(OpenPanelRules, StartFolderRememberedFolderAndTypedPaths) {
    const path home = "/home/dj";
    EXPECT_EQ(panelStartFolder(path("/music/Set"), path("/tmp/last"), home), path("/music/Set"));
    EXPECT_EQ(panelStartFolder(std::nullopt, path("/tmp/last"), home), path("/tmp/last"));
    EXPECT_EQ(panelStartFolder(std::nullopt, std::nullopt, home), home);
    EXPECT_EQ(panelStartFolder(path(), path(), home), home);

    EXPECT_EQ(folderToRemember("/music/Set/track.mp3"), path("/music/Set"));
    EXPECT_EQ(folderToRemember("/music/Party"), path("/music"));  // a folder: among its neighbours
    EXPECT_EQ(folderToRemember("/music/Party/"), path("/music"));
    EXPECT_EQ(folderToRemember("/"), path("/"));
    EXPECT_EQ(folderToRemember(""), std::nullopt);

    struct Case {
        const char* typed;
        std::optional<path> out;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"~", path("/home/dj")},
        {"~/Music/", path("/home/dj/Music")},
        {"  /srv/songs  ", path("/srv/songs")},
        {"Party", path("/music/Party")},
        {"../other/./x.mp3", path("/other/x.mp3")},
        {"/", path("/")},
    };
    for (const Case& c : cases) EXPECT_EQ(typedPath(c.typed, "/music", home), c.out) << '"' << c.typed << '"';

    EXPECT_EQ(namePatterns({"Audio files (*.mp3 *.m4a  *.wav)"}), (std::vector<std::string>{"*.mp3", "*.m4a", "*.wav"}));
    EXPECT_EQ(namePatterns({"*.flac *.ogg"}), (std::vector<std::string>{"*.flac", "*.ogg"}));
    EXPECT_TRUE(namePatterns({}).empty());
}

// The save panel's name field: a name without an extension is saved as plain text, as the
// toolkit's save dialog did; a name with one, a folder's path and home are kept.
TEST(OpenPanelRules, SaveNameTakesTheDefaultSuffixWhenItHasNone) {
    struct Case {
        const char* typed;
        const char* suffix;
        const char* saved;
    };
    const Case cases[] = {
        {"party", "txt", "party.txt"},
        {"  party  ", "txt", "party.txt"},
        {"party.log", "txt", "party.log"},
        {"~/logs/party", "txt", "~/logs/party.txt"},
        {"my.logs/party", "txt", "my.logs/party.txt"},  // only the last part counts
        {"Music/", "txt", "Music/"},                    // a folder stays a folder
        {"~", "txt", "~"},
        {"..", "txt", ".."},
        {"party", "", "party"},
        {"   ", "txt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nameWithSuffix(c.typed, c.suffix), c.saved) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace velvane::panels
