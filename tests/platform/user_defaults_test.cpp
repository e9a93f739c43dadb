/*
 * Runs UserDefaults against real files in a temporary folder and checks both what it returns and
 * what it leaves on disk. The usual path is to set values through one store, or plant a file by
 * hand, and then open another store on the same path, so that the answers come from disk and not
 * from memory. Opening a store is also when damaged files are moved aside and leftover temporaries
 * removed. The fixture collects the store's report lines in one shared list, and many tests depend
 * on their exact number, so an extra or repeated report is a failure too.
 */
#include "platform/user_defaults.h"

#include "platform/paths.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace velvane::platform {
namespace {

namespace fs = std::filesystem;

// Returns the bytes unchanged. A file that cannot be opened gives an empty string and no error, so
// tests that care whether a file exists check that separately.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes in place, with no temporary file or rename, which lets tests plant torn content. It does
// not create the parent folder: without one the open fails silently, so callers make the folder
// first.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Matches names of any kind of entry, folders and links included, and only at the start of the
// name. The order is whatever the directory gives, and a missing folder throws.
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    testing::TempFolder temp_;
    // Must stay declared after temp_, since members are initialised in declaration order and this
    // path is built from it. The config folder itself is not created here.
    fs::path file_ = temp_.path() / "config" / "defaults.json";
    std::vector<std::string> reports_;

    // The callback holds a pointer to the fixture, so a store using it must not outlive the test.
    // The stores here are locals of the test bodies and go first.
    UserDefaults::Reporter reporter() {
        return [this](const std::string& line) { reports_.push_back(line); };
    }
};

TEST_F(UserDefaultsTest, EveryTypeSurvivesAReload) {
    const nlohmann::json frame = {{"x", 10}, {"y", 20.5}, {"w", 800}, {"h", 600}};
    const std::vector<std::string> tracks = {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "", "ünïcødé"};
    {
        // The inner scope destroys this store before the reload, so the values checked below can
        // only have come from the file.
        UserDefaults store(file_, reporter());  // the folder does not exist yet
        EXPECT_TRUE(store.set("velvane.partyName", "Friday \"Silent\" Disco\n"));
        // Below the 32-bit minimum of -2147483648, so a value narrowed on the way to disk or back
        // would not compare equal.
        EXPECT_TRUE(store.set("velvane.count", std::int64_t{-9'000'000'000}));
        EXPECT_TRUE(store.set("velvane.small", 3));
        EXPECT_TRUE(store.set("velvane.ratio", 0.1));
        EXPECT_TRUE(store.set("velvane.flag", true));
        EXPECT_TRUE(store.set("velvane.testTracks", tracks));
        EXPECT_TRUE(store.set("velvane.empty", std::vector<std::string>{}));
        EXPECT_TRUE(store.setJson("velvane.window.hostFrame", frame));
        EXPECT_TRUE(store.set("velvane.gone", "x"));
        EXPECT_TRUE(store.remove("velvane.gone"));
    }
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "Friday \"Silent\" Disco\n");
    EXPECT_EQ(reloaded.integer("velvane.count"), -9'000'000'000);
    EXPECT_EQ(reloaded.integer("velvane.small"), 3);
    // 0.1 has no exact binary form, so this exact comparison holds only if the saved digits lead
    // back to the same double.
    EXPECT_EQ(reloaded.number("velvane.ratio"), 0.1);
    EXPECT_EQ(reloaded.boolean("velvane.flag"), true);
    EXPECT_EQ(reloaded.stringList("velvane.testTracks"), tracks);
    EXPECT_EQ(reloaded.stringList("velvane.empty"), std::vector<std::string>{});
    EXPECT_EQ(reloaded.json("velvane.window.hostFrame"), frame);
    EXPECT_FALSE(reloaded.string("velvane.gone"));
    EXPECT_TRUE(reports_.empty());
}

TEST_F(UserDefaultsTest, GettersRefuseOtherTypes) {
    UserDefaults store(file_, reporter());
    ASSERT_TRUE(store.set("velvane.text", "5"));
    ASSERT_TRUE(store.set("velvane.whole", 5));
    ASSERT_TRUE(store.set("velvane.fraction", 2.5));
    ASSERT_TRUE(store.setJson("velvane.mixed", nlohmann::json::array({"a", 1})));
    // 2 to the power 63 is one more than the largest int64. JSON can hold it as an unsigned
    // number, so the refusal has to come from a range check in the integer getter.
    ASSERT_TRUE(store.setJson("velvane.huge", nlohmann::json(std::uint64_t{1} << 63)));
    EXPECT_FALSE(store.integer("velvane.text"));
    EXPECT_FALSE(store.integer("velvane.fraction"));
    EXPECT_FALSE(store.integer("velvane.huge"));  // does not fit int64
    // Widening is the one conversion accepted: a whole number can be read as a double, while 2.5
    // is not cut down to an integer and the text "5" is not parsed.
    EXPECT_EQ(store.number("velvane.whole"), 5.0);
    EXPECT_FALSE(store.boolean("velvane.whole"));
    EXPECT_FALSE(store.string("velvane.whole"));
    // One element of the wrong type refuses the whole list; the strings in it are not returned on
    // their own.
    EXPECT_FALSE(store.stringList("velvane.mixed"));
    EXPECT_FALSE(store.stringList("velvane.text"));
    EXPECT_FALSE(store.string("velvane.missing"));
}

TEST_F(UserDefaultsTest, KeysWithDotsAreStoredAsGiven) {
    UserDefaults store(file_, reporter());
    ASSERT_TRUE(store.set("velvane.testTracks.migratedFromSlots", true));
    // Looks at the file itself, because a store that split keys at the dots into nested objects
    // could still read its own values back.
    const auto onDisk = nlohmann::json::parse(readFile(file_));
    EXPECT_TRUE(onDisk.contains("velvane.testTracks.migratedFromSlots"));
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreRefused) {
    UserDefaults store(file_, reporter());
    ASSERT_TRUE(store.set("velvane.delay", 0.75));
    // JSON has no way to write NaN or infinity. The refusal must also leave the earlier value
    // alone, which the last check confirms.
    EXPECT_FALSE(store.set("velvane.delay", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.set("velvane.delay", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(store.number("velvane.delay"), 0.75);
}

TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsSavedNotThrown) {
    UserDefaults store(file_, reporter());
    // The bytes ff and fe cannot occur in UTF-8, and the JSON library throws on them by default
    // when it writes text. Each bad byte comes back as one replacement character, EF BF BD, so two
    // of them stand between the words.
    EXPECT_TRUE(store.set("velvane.partyName", std::string_view("bad \xff\xfe name")));
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "bad \xEF\xBF\xBD\xEF\xBF\xBD name");
}

// A crash between writing the temporary file and renaming it leaves the old file in place
// and a stray temporary beside it; a crash after the rename leaves the new file. Either way
// a load sees one whole version.
TEST_F(UserDefaultsTest, CrashBeforeRenameLeavesTheOldVersion) {
    {
        UserDefaults store(file_, reporter());
        ASSERT_TRUE(store.set("velvane.partyName", "old"));
    }
    const std::string oldText = readFile(file_);
    // Plays the part of a save cut off in the middle: the text stops inside a string, so a store
    // that loaded it in place of the old file could not return "old".
    writeFile(file_.parent_path() / "defaults.json.tmp-Ab12Cd", "{\"velvane.partyName\": \"ne");

    UserDefaults afterCrash(file_, reporter());
    EXPECT_EQ(afterCrash.string("velvane.partyName"), "old");
    // The stray temporary is gone, and said so.
    EXPECT_TRUE(filesStartingWith(file_.parent_path(), "defaults.json.tmp-").empty());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("removed 1 temporary file(s)"), std::string::npos) << reports_[0];

    ASSERT_TRUE(afterCrash.set("velvane.partyName", "new"));
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "new");
    EXPECT_NE(readFile(file_), oldText);
}

TEST_F(UserDefaultsTest, CrashBeforeTheFirstRenameLeavesAnEmptyStore) {
    // No store has saved yet, so the folder has to be made by hand before the temporary can be
    // planted in it.
    fs::create_directories(file_.parent_path());
    writeFile(file_.parent_path() / "defaults.json.tmp-Zz99Yy", "{\"velvane.partyName\":");
    UserDefaults store(file_, reporter());
    EXPECT_FALSE(store.string("velvane.partyName"));
    EXPECT_EQ(reports_.size(), 1u);
    // Cleaning up on opening does not create the defaults file; only a save does.
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(filesStartingWith(file_.parent_path(), "defaults.json.tmp-").empty());
}

TEST_F(UserDefaultsTest, EveryWriteLeavesOnlyWholeFiles) {
    UserDefaults store(file_, reporter());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store.set("velvane.counter", i));
        // Parsing throws on a partial file, so each of the 20 saves has to have left complete JSON
        // at the final path by the time set() returns.
        EXPECT_EQ(nlohmann::json::parse(readFile(file_))["velvane.counter"], i);
    }
    EXPECT_TRUE(filesStartingWith(file_.parent_path(), "defaults.json.tmp-").empty());
}

struct CorruptCase {
    const char* name;
    std::string content;
};

// GoogleTest finds this overload through the parameter's namespace and prints the short name in
// failures instead of the raw bytes of the content.
void PrintTo(const CorruptCase& c, std::ostream* out) { *out << c.name; }

class UserDefaultsCorruptTest : public UserDefaultsTest,
                                public ::testing::WithParamInterface<CorruptCase> {};

// Follows one damaged file through its whole life: opening moves it aside with its bytes unchanged
// and reports once, the next save creates a fresh file and leaves the copy alone, and a second
// open finds nothing to report.
TEST_P(UserDefaultsCorruptTest, IsMovedAsideReportedOnceAndNeverOverwritten) {
    const std::string content = GetParam().content;
    fs::create_directories(file_.parent_path());
    writeFile(file_, content);

    {
        UserDefaults store(file_, reporter());
        EXPECT_FALSE(store.string("velvane.partyName"));
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_NE(reports_[0].find("moved to"), std::string::npos) << reports_[0];

        const auto aside = filesStartingWith(file_.parent_path(), "defaults.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), content);
        EXPECT_FALSE(fs::exists(file_));

        ASSERT_TRUE(store.set("velvane.partyName", "fresh"));
        EXPECT_EQ(readFile(aside[0]), content);
    }
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "fresh");
    EXPECT_EQ(reports_.size(), 1u);  // the fresh file loads cleanly
    // One key only: nothing from the damaged content was merged into the fresh file.
    EXPECT_EQ(nlohmann::json::parse(readFile(file_)).size(), 1u);
}

// NotAnObject is valid JSON but has an array at the top, so parsing alone would not reject it.
// Binary passes its length of 5 explicitly, because the text starts with a zero byte and would
// otherwise be taken as empty. The names become part of the test names, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, UserDefaultsCorruptTest,
    ::testing::Values(CorruptCase{"Torn", "{\"velvane.partyName\": \"Fri"},
                      CorruptCase{"Empty", ""},
                      CorruptCase{"NotAnObject", "[\"velvane.partyName\"]"},
                      CorruptCase{"Binary", std::string("\x00\x01\xff{}", 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaultsTest, TwoCorruptFilesInOneSecondKeepBothCopies) {
    fs::create_directories(file_.parent_path());
    writeFile(file_, "first garbage");
    { UserDefaults store(file_, reporter()); }
    writeFile(file_, "second garbage");
    { UserDefaults store(file_, reporter()); }
    const auto aside = filesStartingWith(file_.parent_path(), "defaults.json.corrupt-");
    // If both moves chose the same name, the second rename would replace the first copy and only
    // one file would be left.
    ASSERT_EQ(aside.size(), 2u);
    // Directory order is not fixed, so the test only asks that the two copies differ, not which
    // one comes first.
    EXPECT_NE(readFile(aside[0]), readFile(aside[1]));
    EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideToo) {
    fs::create_directories(file_);  // a folder where the file should be: read fails
    UserDefaults store(file_, reporter());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("unreadable"), std::string::npos) << reports_[0];
    EXPECT_EQ(filesStartingWith(file_.parent_path(), "defaults.json.corrupt-").size(), 1u);
    // Saving works again only because the folder was moved out of the way; a file cannot be
    // renamed over a directory.
    EXPECT_TRUE(store.set("velvane.partyName", "fresh"));
}

// Only a regular file of bounded size is read, and opening never waits: anything else at the
// path is moved aside like a corrupt file, without reading it (a link is moved, not what it
// leads to), and the store starts empty and saves again.
TEST_F(UserDefaultsTest, WhatIsNotABoundedRegularFileIsMovedAsideUnread) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& folder)> make;
        const char* said;
    };
    const Case cases[] = {
        {"a link to /dev/zero", [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); },
         "a character device"},
        {"a link to a named pipe",
         [](const fs::path& file, const fs::path& folder) {
             // A fatal assertion inside this lambda returns from the lambda alone, so the case
             // would carry on and fail at the later checks as well.
             ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
             fs::create_symlink(folder / "pipe", file);
         },
         "a named pipe"},
        {"a named pipe", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "a named pipe"},
        {"a file one byte over the bound",
         [](const fs::path& file, const fs::path&) {
             writeFile(file, "{\"velvane.partyName\": \"" + std::string(kMaxDefaultsFileBytes, 'x') + "\"}");
         },
         "larger than 4 MiB"},
        {"a link to itself", [](const fs::path& file, const fs::path&) { fs::create_symlink(file.filename(), file); },
         "unreadable"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The report list is shared by all cases, so it is emptied to let each one expect exactly
        // one line.
        reports_.clear();
        // Each case gets a folder named after its position, starting at 0. The check after the
        // loop looks in folder "1" for the pipe made by the second case, so reordering the cases
        // means changing that path too.
        const fs::path folder = temp_.path() / std::to_string(index++);
        const fs::path file = folder / "defaults.json";
        fs::create_directories(folder);
        c.make(file, folder);
        {
            // A blocking open of a named pipe for reading waits until someone opens it for
            // writing, which nobody does here, so a store that waited would hang the test instead
            // of failing it.
            UserDefaults store(file, reporter());
            EXPECT_FALSE(store.string("velvane.partyName"));
            ASSERT_EQ(reports_.size(), 1u);
            EXPECT_NE(reports_[0].find(c.said), std::string::npos) << reports_[0];
            EXPECT_NE(reports_[0].find("moved to"), std::string::npos) << reports_[0];
            std::error_code ec;
            // symlink_status looks at the link itself. A plain exists() would follow it, and would
            // throw on the link to itself or call a dangling link absent.
            EXPECT_FALSE(fs::exists(fs::symlink_status(file, ec)));
            EXPECT_EQ(filesStartingWith(folder, "defaults.json.corrupt-").size(), 1u);
            EXPECT_TRUE(store.set("velvane.partyName", "fresh"));
        }
        // The save must have made a real file at this path. Since links are not followed here, a
        // link to a regular file would fail.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        UserDefaults reloaded(file, reporter());
        EXPECT_EQ(reloaded.string("velvane.partyName"), "fresh");
    }
    // A pipe a link led to is still there, untouched.
    EXPECT_TRUE(fs::is_fifo(temp_.path() / "1" / "pipe"));
}

TEST_F(UserDefaultsTest, AFileAtTheBoundIsRead) {
    fs::create_directories(file_.parent_path());
    const std::string head = "{\"velvane.partyName\": \"";
    // The opening text is 23 bytes and the closing quote and brace are 2, so a name of the bound
    // minus 25 makes the file exactly as large as the bound. This pins the limit as inclusive.
    const std::string name(kMaxDefaultsFileBytes - head.size() - 2, 'x');
    writeFile(file_, head + name + "\"}");
    ASSERT_EQ(fs::file_size(file_), kMaxDefaultsFileBytes);
    UserDefaults store(file_, reporter());
    EXPECT_EQ(store.string("velvane.partyName"), name);
    EXPECT_TRUE(reports_.empty());
}

// Settings kept among dotfiles: defaults.json is a link, and every save goes through it.
TEST_F(UserDefaultsTest, ALinkedFileIsWrittenThroughItsLink) {
    const fs::path dotfiles = temp_.path() / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(file_.parent_path());
    writeFile(dotfiles / "velvane.json", "{\"velvane.partyName\": \"old\"}");
    fs::permissions(dotfiles / "velvane.json", fs::perms(0644));
    // The link's text is relative, ../dotfiles/velvane.json, and resolves from the folder that
    // holds the link. A store that resolved it from the working directory would miss the file.
    fs::create_symlink(fs::relative(dotfiles / "velvane.json", file_.parent_path()), file_);
    {
        UserDefaults store(file_, reporter());
        EXPECT_EQ(store.string("velvane.partyName"), "old");
        ASSERT_TRUE(store.set("velvane.partyName", "new"));
    }
    // Renaming a new file onto file_ would replace the link with a regular file, leaving the one
    // in dotfiles at its old content.
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(nlohmann::json::parse(readFile(dotfiles / "velvane.json"))["velvane.partyName"], "new");
    struct stat target {};
    ASSERT_EQ(::stat((dotfiles / "velvane.json").c_str(), &target), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission bits.
    EXPECT_EQ(target.st_mode & 07777, 0644) << "the linked file keeps its mode";
    EXPECT_TRUE(filesStartingWith(dotfiles, "velvane.json.tmp-").empty());
    // The trailing dot in the prefix leaves out defaults.json itself, so this finds only
    // temporaries and files moved aside.
    EXPECT_TRUE(filesStartingWith(file_.parent_path(), "defaults.json.").empty());

    // A link whose file does not exist yet: the first save makes that file.
    fs::remove(dotfiles / "velvane.json");
    {
        // A dangling link counts as a store with nothing saved yet: it is neither moved aside nor
        // reported, unlike the link to itself in the test above.
        UserDefaults store(file_, reporter());
        ASSERT_TRUE(store.set("velvane.partyName", "first"));
    }
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(nlohmann::json::parse(readFile(dotfiles / "velvane.json"))["velvane.partyName"], "first");
    EXPECT_TRUE(reports_.empty());
}

// Root saving a user's settings (the file itself, or through a link among the dotfiles): the
// file stays the user's, with its group and mode.
TEST_F(UserDefaultsTest, RootSavingAUsersFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // chown takes plain numbers, so these ids need no account on the machine. They differ from
    // each other, so swapping owner and group would be noticed.
    constexpr uid_t kUser = 4321;
    constexpr gid_t kGroup = 5432;
    const fs::path dotfiles = temp_.path() / "dotfiles";
    fs::create_directories(dotfiles);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "the file itself");
        // Clears the regular file left by the first pass so that the second can put a link there.
        // On the first pass there is nothing to remove, which is not an error.
        fs::remove(file_);
        fs::create_directories(file_.parent_path());
        const fs::path target = linked ? dotfiles / "velvane.json" : file_;
        writeFile(target, "{\"velvane.partyName\": \"old\"}");
        if (linked) fs::create_symlink(target, file_);
        // Set after the file is written, so the save starts from an owner, group and mode that a
        // file newly created by root would not have by itself.
        ASSERT_EQ(::chown(target.c_str(), kUser, kGroup), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        {
            UserDefaults store(file_, reporter());
            ASSERT_TRUE(store.set("velvane.partyName", "new"));
        }
        EXPECT_EQ(nlohmann::json::parse(readFile(target))["velvane.partyName"], "new");
        struct stat saved {};
        ASSERT_EQ(::stat(target.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_uid, kUser);
        EXPECT_EQ(saved.st_gid, kGroup);
        EXPECT_EQ(saved.st_mode & 07777, 0640);
        // The save must not change the kind of entry either: a link stays a link and a plain file
        // stays plain.
        EXPECT_EQ(fs::is_symlink(file_), linked);
    }
    EXPECT_TRUE(reports_.empty());
}

// 150 saves killed midway leave their temporaries; the next start removes them all (and only
// them), through a link too, and says so once.
TEST_F(UserDefaultsTest, LeftoverTemporariesAreRemovedAtTheNextStart) {
    const fs::path dotfiles = temp_.path() / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(file_.parent_path());
    writeFile(dotfiles / "velvane.json", "{\"velvane.partyName\": \"kept\"}");
    fs::create_symlink(dotfiles / "velvane.json", file_);
    // Temporaries of a linked file lie beside the file the link leads to and carry that file's
    // name, so the cleanup has to look in dotfiles as well as in the link's own folder.
    for (int i = 0; i < 150; ++i) writeFile(dotfiles / ("velvane.json.tmp-" + std::to_string(100000 + i)), "{\"vel");
    writeFile(file_.parent_path() / "defaults.json.tmp-Ab12Cd", "{");
    // This folder and the two files after it come close to the pattern but must survive: one is
    // not a file, one belongs to another name, and one has nothing after the dash.
    fs::create_directories(file_.parent_path() / "defaults.json.tmp-folder");
    writeFile(file_.parent_path() / "other.json.tmp-Ab12Cd", "not ours");
    writeFile(file_.parent_path() / "defaults.json.tmp-", "no suffix: not a temporary of ours");

    UserDefaults store(file_, reporter());
    EXPECT_EQ(store.string("velvane.partyName"), "kept");
    EXPECT_TRUE(filesStartingWith(dotfiles, "velvane.json.tmp-").empty());
    EXPECT_EQ(filesStartingWith(file_.parent_path(), "defaults.json.tmp-").size(), 2u);  // the folder, the bare name
    EXPECT_TRUE(fs::exists(file_.parent_path() / "other.json.tmp-Ab12Cd"));
    ASSERT_EQ(reports_.size(), 1u);
    // 150 beside the linked file and 1 beside the link make 151, added up in a single report.
    EXPECT_NE(reports_[0].find("removed 151 temporary file(s)"), std::string::npos) << reports_[0];
}

TEST_F(UserDefaultsTest, FailedWritesKeepTheValueAndAreReportedOncePerRun) {
    fs::create_directories(temp_.path());
    // A regular file now holds the name of the config folder, so creating that folder fails for
    // root too, which removing write permission would not ensure.
    writeFile(temp_.path() / "config", "a file where the folder should be");
    UserDefaults store(file_, reporter());
    const Status first = store.set("velvane.partyName", "kept");
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().message.find("Defaults not saved: cannot create folder"), std::string::npos)
        << first.error().message;
    EXPECT_NE(first.error().code, 0);
    // The second failure still reaches the caller through the returned status but adds no report.
    // The new value is kept in memory even though it could not be saved.
    EXPECT_FALSE(store.set("velvane.partyName", "kept again"));
    EXPECT_EQ(store.string("velvane.partyName"), "kept again");
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("not saved"), std::string::npos) << reports_[0];

    fs::remove(temp_.path() / "config");
    // Each save writes the whole store, so setting another key also brings the value from the
    // failed saves to disk.
    EXPECT_TRUE(store.set("velvane.other", 1));
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "kept again");
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(UserDefaultsTest, ReportsWaitForALateReporter) {
    fs::create_directories(file_.parent_path());
    writeFile(file_, "not json");
    // Opened without a reporter, the store has nobody to tell about the damaged file and must hold
    // the line back.
    UserDefaults store(file_);
    EXPECT_TRUE(reports_.empty());
    store.setReporter(reporter());
    EXPECT_EQ(reports_.size(), 1u);
    // Handing over the waiting lines empties the queue, so setting a reporter again does not
    // repeat them.
    store.setReporter(reporter());
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(UserDefaultsTest, SetsFromManyThreadsAllLand) {
    UserDefaults store(file_, reporter());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. It is part of the key, giving 40 different keys.
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(store.set("velvane.t" + std::to_string(t) + "." + std::to_string(i), i));
            }
        });
    }
    for (auto& w : writers) w.join();
    // Reads from disk after all writers have been joined. If two saves overlapped and one wrote an
    // older picture of the store last, some of the 40 keys would be missing here.
    UserDefaults reloaded(file_, reporter());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(reloaded.integer("velvane.t" + std::to_string(t) + "." + std::to_string(i)), i);
        }
    }
}

// Uses no fixture, because standard() opens the real configuration folder and not a temporary one.
// For that reason the test compares only the address and the path and sets no values.
TEST(UserDefaultsStandardTest, IsOneStoreInTheConfigFolder) {
    UserDefaults& first = UserDefaults::standard();
    EXPECT_EQ(&first, &UserDefaults::standard());
    EXPECT_EQ(first.file(), configDirectory() / "defaults.json");
}

}  // namespace
}  // namespace velvane::platform
