#pragma once
// Reads what the test avahi-daemon lists, from outside the code under test: runs
// `avahi-browse -rtp _velvane._udp` as a child process. It reaches the private daemon through
// DBUS_SYSTEM_BUS_ADDRESS, which the service lookup (services/service_env.h) sets.

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velvane::network::testing {

struct BrowsedService {
    std::string name;
    std::string host;
    std::string address;
    int port = 0;
};

// avahi-browse's parseable form escapes a name's special characters as "\DDD" (decimal) or
// "\<char>"; "Friday (2)" comes out as "Friday\032(2)".
inline std::string unescapeBrowseField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 >= field.size()) {
            out.push_back(field[i]);
            continue;
        }
        if (i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3))));
            i += 3;
        } else {
            out.push_back(field[++i]);
        }
    }
    return out;
}

// One browse; the services avahi-browse resolved.
inline std::vector<BrowsedService> browseResolved() {
    std::vector<BrowsedService> found;
    FILE* pipe = popen("avahi-browse -rtp _velvane._udp 2>/dev/null", "r");
    if (pipe == nullptr) return found;
    std::array<char, 2048> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
        const std::string text(line.data());
        if (text.empty() || text[0] != '=') continue;
        // =;iface;proto;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t pos; (pos = text.find(';', start)) != std::string::npos; start = pos + 1) {
            fields.push_back(text.substr(start, pos - start));
        }
        if (fields.size() < 9) continue;
        found.push_back(BrowsedService{unescapeBrowseField(fields[3]), fields[6], fields[7], std::stoi(fields[8])});
    }
    pclose(pipe);
    return found;
}

inline std::optional<BrowsedService> findByName(const std::vector<BrowsedService>& list, const std::string& name) {
    for (const auto& service : list) {
        if (service.name == name) return service;
    }
    return std::nullopt;
}

}  // namespace velvane::network::testing
