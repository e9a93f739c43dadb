#pragma once
// A user defaults store in a fresh file of the test's own temporary folder.

#include "platform/user_defaults.h"
#include "protocol/uuid.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velvane::engine::testing {

inline std::filesystem::path freshTestFolder() {
    const char* root = std::getenv("VELVANE_TEST_TMP");
    auto folder = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
                  ("engine-" + protocol::Uuid::random().lowerText());
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::unique_ptr<platform::UserDefaults> freshDefaults() {
    return std::make_unique<platform::UserDefaults>(freshTestFolder() / "defaults.json");
}

}  // namespace velvane::engine::testing
