#pragma once
// Reads what the test avahi-daemon lists, from outside the code under test: runs
// `avahi-browse -rtp _velvane._udp` as a child process. It reaches the private daemon through
// DBUS_SYSTEM_BUS_ADDRESS, which the service lookup (services/service_env.h) sets.

#include "platform/thread_queue.h"
#include "platform/helpers/hang_bound.h"
#include "services/service_env.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// Browses again until the predicate holds over what avahi-browse lists (10 s at most, a guard
// against a hang, never a timing check); `last`, when given, gets the last list.
inline bool browseUntil(const std::function<bool(const std::vector<BrowsedService>&)>& predicate,
                        std::vector<BrowsedService>* last = nullptr) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    for (;;) {
        auto list = browseResolved();
        const bool ok = predicate(list);
        if (last) *last = list;
        if (ok || std::chrono::steady_clock::now() > deadline) return ok;
        std::this_thread::sleep_for(100ms);
    }
}

// Tests on the private avahi-daemon: the service lookup (which also points
// DBUS_SYSTEM_BUS_ADDRESS at the private bus) and a ThreadQueue standing in for the main thread.
// Without the service, service_ is empty and each test returns at once (or fails, when the
// services are required).
class AvahiMainQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = velvane::test::avahi_service();
        if (!service_) return;
        main_ = std::make_unique<platform::ThreadQueue>("com.corvant.velvane.host.main",
                                                         platform::QueuePriority::userInteractive);
    }
    void TearDown() override { main_.reset(); }

    std::optional<velvane::test::AvahiService> service_;
    std::unique_ptr<platform::ThreadQueue> main_;
};

}  // namespace velvane::network::testing
