#pragma once
// What the DJ engine needs of the machine, behind interfaces the engine owns, so tests feed
// frames, answer permission probes, name the network and find parties without a sound server
// or a DNS-SD daemon. dj_system_environment.h builds the real ones.
//
// Threads: each interface says where it is called. Callbacks a device installs may run on its
// own threads; the engine hops to its queues before it touches its state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/capture/recording_access.h"
#include "audio/capture/system_audio_capture_error.h"
#include "audio/core/pcm_frame.h"
#include "dj/role/dj_model.h"
#include "network/network_link.h"
#include "platform/clock.h"
#include "platform/status.h"
#include "platform/task_queue.h"

namespace velvane::dj {

// This computer's sound (other applications' playback). Callbacks are installed once, before
// the first start; onFrame runs on the device's thread.
class DJCaptureDevice {
public:
    virtual ~DJCaptureDevice() = default;
    audio::PCMFrameCallback onFrame;
    std::function<void()> onPermissionDenied;
    std::function<void()> onNeedsRelaunch;
    std::function<void(const audio::CaptureStartError&)> onError;
    // May block for a few seconds; the engine calls it on its capture-start queue.
    [[nodiscard]] virtual platform::BasicStatus<audio::CaptureStartError> start() = 0;
    virtual void stop() = 0;
};

// The looping test-audio player that replaces capture on request (the "safe source").
// onFrame is installed once, before the first start, and runs on the player's thread. The
// engine calls setURL, start and stop on its capture-start queue, in order.
class DJSafeSource {
public:
    virtual ~DJSafeSource() = default;
    audio::PCMFrameCallback onFrame;
    virtual void setURL(std::filesystem::path url) = 0;
    // Opens the file and decodes its first audio before the run starts, so a file that cannot
    // play fails here, with the description people see; it may wait on the disk.
    [[nodiscard]] virtual platform::Status start() = 0;
    virtual void stop() = 0;
};

// The recording-access check (on this platform: whether the sound server answers). Each
// answer carries the advice of audio::probeScreenCaptureAccess when access is missing.
class DJPermissionProbe {
public:
    virtual ~DJPermissionProbe() = default;
    [[nodiscard]] virtual audio::ScreenCaptureProbe preflight() = 0;  // capture-start queue; quick
    [[nodiscard]] virtual audio::ScreenCaptureProbe probe() = 0;      // capture-start queue; may block
};

// The network this computer is on, for the status chip and hints. Called on the engine's probe
// queue, one call at a time: the queries may wait on the kernel or a system service.
class DJNetworkProbe {
public:
    virtual ~DJNetworkProbe() = default;
    [[nodiscard]] virtual std::optional<std::string> wifiName() = 0;  // as reported
    [[nodiscard]] virtual int rssiDbm() = 0;                          // 0 without a Wi-Fi interface
    [[nodiscard]] virtual std::optional<std::string> localIPv4() = 0;
    [[nodiscard]] virtual bool isDifferentSubnet(const std::optional<std::string>& local,
                                                 const std::optional<std::string>& peer) = 0;
    // What carries `local` (Wi-Fi, wired, a tunnel…); a probe that cannot tell says Wi-Fi.
    [[nodiscard]] virtual network::LinkKind linkKind(const std::optional<std::string>& local) {
        (void)local;
        return network::LinkKind::wifi;
    }
};

// Parties of the service type on the network, as a full current list each time it changes.
// start and stop on the main queue; onParties runs there.
class DJPartyDiscovery {
public:
    virtual ~DJPartyDiscovery() = default;
    // Unsorted; the engine sorts. Names may repeat (identity is the name).
    std::function<void(std::vector<DJDiscoveredParty>)> onParties;
    virtual void start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool running() const = 0;
    // Looks the listed party up again (a host that registered again under its name without
    // leaving the list first may have moved); a changed address comes as a new list.
    virtual void resolveAgain(const std::string& name) { (void)name; }
};

// One network check's answers, as the probe queue hands them to the main queue.
struct DJNetworkReading {
    std::optional<std::string> wifiName;
    int rssiDbm = 0;  // 0: no Wi-Fi interface
    std::optional<std::string> localIPv4;
    std::optional<std::string> peerIPv4;  // the host's address the check compared with
    bool differentSubnet = false;
    network::LinkKind link = network::LinkKind::wifi;  // what carries localIPv4
};

using QueueFactory = std::function<platform::TaskQueue&(std::string label, platform::QueuePriority priority)>;

struct DJEnvironment {
    platform::TaskQueue* mainQueue = nullptr;
    QueueFactory makeQueue;  // the net, audio, capture-start and probe queues; they outlive the engine
    const platform::HostClock* clock = nullptr;
    const platform::WallClock* wallClock = nullptr;
    std::unique_ptr<DJCaptureDevice> capture;
    std::unique_ptr<DJSafeSource> safeSource;
    std::function<std::optional<std::filesystem::path>()> testAudioURL;
    std::unique_ptr<DJPermissionProbe> permission;
    std::unique_ptr<DJNetworkProbe> network;
    std::unique_ptr<DJPartyDiscovery> discovery;
    std::function<void(std::string_view line)> dayLog;        // any thread
    std::function<void(const std::string& text)> clipboard;   // main queue
    std::function<std::optional<std::string>()> loadDisplayName;
    std::function<void(const std::string& name)> saveDisplayName;
    std::function<std::string()> machineName;
    std::function<double()> random01;  // uniform in [0, 1]; main queue (bubble placement)
};

}  // namespace velvane::dj
