#include "platform/user_defaults.h"

#include "platform/paths.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace velvane::platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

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
    fs::path file_ = temp_.path() / "config" / "defaults.json";
    std::vector<std::string> reports_;

    UserDefaults::Reporter reporter() {
        return [this](const std::string& line) { reports_.push_back(line); };
    }
};

TEST_F(UserDefaultsTest, EveryTypeSurvivesAReload) {
    const nlohmann::json frame = {{"x", 10}, {"y", 20.5}, {"w", 800}, {"h", 600}};
    const std::vector<std::string> tracks = {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "", "ünïcødé"};
    {
        UserDefaults store(file_, reporter());  // the folder does not exist yet
        EXPECT_TRUE(store.set("velvane.partyName", "Friday \"Silent\" Disco\n"));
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
    ASSERT_TRUE(store.setJson("velvane.huge", nlohmann::json(std::uint64_t{1} << 63)));
    EXPECT_FALSE(store.integer("velvane.text"));
    EXPECT_FALSE(store.integer("velvane.fraction"));
    EXPECT_FALSE(store.integer("velvane.huge"));  // does not fit int64
    EXPECT_EQ(store.number("velvane.whole"), 5.0);
    EXPECT_FALSE(store.boolean("velvane.whole"));
    EXPECT_FALSE(store.string("velvane.whole"));
    EXPECT_FALSE(store.stringList("velvane.mixed"));
    EXPECT_FALSE(store.stringList("velvane.text"));
    EXPECT_FALSE(store.string("velvane.missing"));
}

TEST_F(UserDefaultsTest, KeysWithDotsAreStoredAsGiven) {
    UserDefaults store(file_, reporter());
    ASSERT_TRUE(store.set("velvane.testTracks.migratedFromSlots", true));
    const auto onDisk = nlohmann::json::parse(readFile(file_));
    EXPECT_TRUE(onDisk.contains("velvane.testTracks.migratedFromSlots"));
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreRefused) {
    UserDefaults store(file_, reporter());
    ASSERT_TRUE(store.set("velvane.delay", 0.75));
    EXPECT_FALSE(store.set("velvane.delay", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.set("velvane.delay", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(store.number("velvane.delay"), 0.75);
}

TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsSavedNotThrown) {
    UserDefaults store(file_, reporter());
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
    writeFile(file_.parent_path() / "defaults.json.tmp-Ab12Cd", "{\"velvane.partyName\": \"ne");

    UserDefaults afterCrash(file_, reporter());
    EXPECT_EQ(afterCrash.string("velvane.partyName"), "old");
    EXPECT_TRUE(reports_.empty());

    ASSERT_TRUE(afterCrash.set("velvane.partyName", "new"));
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "new");
    EXPECT_NE(readFile(file_), oldText);
}

TEST_F(UserDefaultsTest, CrashBeforeTheFirstRenameLeavesAnEmptyStore) {
    fs::create_directories(file_.parent_path());
    writeFile(file_.parent_path() / "defaults.json.tmp-Zz99Yy", "{\"velvane.partyName\":");
    UserDefaults store(file_, reporter());
    EXPECT_FALSE(store.string("velvane.partyName"));
    EXPECT_TRUE(reports_.empty());
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(UserDefaultsTest, EveryWriteLeavesOnlyWholeFiles) {
    UserDefaults store(file_, reporter());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store.set("velvane.counter", i));
        EXPECT_EQ(nlohmann::json::parse(readFile(file_))["velvane.counter"], i);
    }
    EXPECT_TRUE(filesStartingWith(file_.parent_path(), "defaults.json.tmp-").empty());
}

struct CorruptCase {
    const char* name;
    std::string content;
};

void PrintTo(const CorruptCase& c, std::ostream* out) { *out << c.name; }

class UserDefaultsCorruptTest : public UserDefaultsTest,
                                public ::testing::WithParamInterface<CorruptCase> {};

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
    EXPECT_EQ(nlohmann::json::parse(readFile(file_)).size(), 1u);
}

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
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_NE(readFile(aside[0]), readFile(aside[1]));
    EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideToo) {
    fs::create_directories(file_);  // a folder where the file should be: read fails
    UserDefaults store(file_, reporter());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("unreadable"), std::string::npos) << reports_[0];
    EXPECT_EQ(filesStartingWith(file_.parent_path(), "defaults.json.corrupt-").size(), 1u);
    EXPECT_TRUE(store.set("velvane.partyName", "fresh"));
}

TEST_F(UserDefaultsTest, FailedWritesKeepTheValueAndAreReportedOncePerRun) {
    fs::create_directories(temp_.path());
    writeFile(temp_.path() / "config", "a file where the folder should be");
    UserDefaults store(file_, reporter());
    const Status first = store.set("velvane.partyName", "kept");
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().message.find("Defaults not saved: cannot create folder"), std::string::npos)
        << first.error().message;
    EXPECT_NE(first.error().code, 0);
    EXPECT_FALSE(store.set("velvane.partyName", "kept again"));
    EXPECT_EQ(store.string("velvane.partyName"), "kept again");
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("not saved"), std::string::npos) << reports_[0];

    fs::remove(temp_.path() / "config");
    EXPECT_TRUE(store.set("velvane.other", 1));
    UserDefaults reloaded(file_, reporter());
    EXPECT_EQ(reloaded.string("velvane.partyName"), "kept again");
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(UserDefaultsTest, ReportsWaitForALateReporter) {
    fs::create_directories(file_.parent_path());
    writeFile(file_, "not json");
    UserDefaults store(file_);
    EXPECT_TRUE(reports_.empty());
    store.setReporter(reporter());
    EXPECT_EQ(reports_.size(), 1u);
    store.setReporter(reporter());
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(UserDefaultsTest, SetsFromManyThreadsAllLand) {
    UserDefaults store(file_, reporter());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(store.set("velvane.t" + std::to_string(t) + "." + std::to_string(i), i));
            }
        });
    }
    for (auto& w : writers) w.join();
    UserDefaults reloaded(file_, reporter());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(reloaded.integer("velvane.t" + std::to_string(t) + "." + std::to_string(i)), i);
        }
    }
}

TEST(UserDefaultsStandardTest, IsOneStoreInTheConfigFolder) {
    UserDefaults& first = UserDefaults::standard();
    EXPECT_EQ(&first, &UserDefaults::standard());
    EXPECT_EQ(first.file(), configDirectory() / "defaults.json");
}

}  // namespace
}  // namespace velvane::platform
