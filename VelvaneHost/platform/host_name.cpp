/*
 * Finds a name for this computer, trying the machine-info file first and the system's host name
 * second.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <string_view>

namespace velvane::platform {

std::optional<std::string> prettyHostName(std::istream& machineInfo) {
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    std::string line;
    while (std::getline(machineInfo, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so indented
        // or commented keys are passed over.
        if (line.rfind(kKey, 0) != 0) continue;
        std::string value = line.substr(kKey.size());
        // The size test keeps a single quote character from serving as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // A blank value does not end the search; a later line may still give a name.
        if (value.find_first_not_of(" \t\r\n\v\f") != std::string::npos) return value;
    }
    return std::nullopt;
}

std::string computerName(const std::filesystem::path& machineInfo) {
    if (std::ifstream file(machineInfo); file) {
        if (auto pretty = prettyHostName(file)) return *pretty;
    }
    std::array<char, 256> buffer{};
    // The last byte of the zeroed buffer is held back, so the text stays terminated even if the
    // name is cut short.
    if (::gethostname(buffer.data(), buffer.size() - 1) == 0) return std::string(buffer.data());
    return {};
}

}  // namespace velvane::platform
