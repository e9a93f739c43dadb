/*
 * The path is built from the names of the running gtest suite and case, so different cases get
 * separate folders under one base. Two objects in the same case resolve to the same path, and the
 * second empties what the first one holds.
 */
#pragma once
// A fresh, empty folder for one test, under $VELVANE_TEST_TMP (set by the test runner) or
// the system's temporary folder. Removed when the object goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velvane::platform::testing {

class TempFolder {
public:
    TempFolder() {
        const char* root = std::getenv("VELVANE_TEST_TMP");
        std::filesystem::path base =
            root != nullptr && root[0] != '\0' ? std::filesystem::path(root)
                                               : std::filesystem::temp_directory_path() / "velvane-tests";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                           : std::string("unnamed");
        // Parameterized tests have slashes in their names, as in "Queues/Suite.Case/0"; with
        // underscores the name stays one folder directly under base.
        for (auto& ch : name) {
            if (ch == '/') ch = '_';
        }
        path_ = base / name;
        std::error_code ec;
        // Clears what a run that never reached the destructor left behind. Creating the folder
        // throws on failure, so a test cannot start without it.
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace velvane::platform::testing
