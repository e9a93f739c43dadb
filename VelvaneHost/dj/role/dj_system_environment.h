#pragma once
// The DJ engine's real environment: capture through the sound server, the test audio as the
// safe source, the sound-server probe as the permission check, the Wi-Fi and interface
// queries, avahi-daemon for discovery, the day log, the user defaults, and real thread queues.
//
// DJSystemEnvironment owns what the engine borrows (the queues and the DNS-SD backend); it
// must outlive the engine. Construct on the main queue.

#include <deque>
#include <functional>
#include <memory>

#include "dj/role/dj_environment.h"
#include "network/avahi_dns_sd.h"
#include "platform/thread_queue.h"

namespace velvane::dj {

class DJSystemEnvironment {
public:
    // clipboard: how the app puts text on the clipboard (the core has no clipboard of its own).
    DJSystemEnvironment(platform::TaskQueue& mainQueue, std::function<void(const std::string&)> clipboard);
    ~DJSystemEnvironment();

    // The environment for one engine; call once.
    [[nodiscard]] DJEnvironment makeEnvironment();

private:
    platform::TaskQueue& main_;
    std::function<void(const std::string&)> clipboard_;
    std::deque<std::unique_ptr<platform::ThreadQueue>> queues_;
    std::unique_ptr<network::AvahiDnsSd> dnsSd_;
};

}  // namespace velvane::dj
