#pragma once
// This computer's name as its owner gave it: systemd's pretty host name (PRETTY_HOSTNAME in
// /etc/machine-info, kept by hostnamed) when one is set, else the host name. The host names
// its party after it and the DJ role names its DJ after it. Any thread; the file is read on
// each call.

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

namespace velvane::platform {

// The PRETTY_HOSTNAME value of machine-info text, without the quotes around it (matching
// single or double quotes); none when the key is absent or its value is empty or blank.
[[nodiscard]] std::optional<std::string> prettyHostName(std::istream& machineInfo);

// The pretty host name in the file, else gethostname(); "" when neither gives a name.
[[nodiscard]] std::string computerName(const std::filesystem::path& machineInfo = "/etc/machine-info");

}  // namespace velvane::platform
