#pragma once
// What the engine is built with: its queues (through a factory, so tests run the whole engine
// on VirtualTimeLoop queues), clocks, defaults store, the process environment, and the
// devices and system queries it may use. Everything slow or system-bound is injected, so a
// test engine touches no sound server, no Wi-Fi and no DNS-SD daemon unless it asks to.

#include "audio/core/sound_server.h"
#include "audio/capture/recording_access.h"
#include "audio/capture/system_audio_tap.h"
#include "audio/core/wifi_status.h"
#include "audio/playback/audio_output.h"
#include "audio/sources/audio_file_decoder.h"
#include "engine/support_values.h"
#include "engine/text_clipboard.h"
#include "network/dns_sd_backend.h"
#include "network/network_link.h"
#include "platform/clock.h"
#include "platform/pacing_waiter.h"
#include "platform/status.h"
#include "platform/task_queue.h"
#include "platform/thread_queue.h"
#include "platform/user_defaults.h"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::extras {
class SongTagReader;
}

namespace velvane::engine {

// Makes the engine's serial queues. A queue lives as long as the factory, which outlives
// every engine built from it.
class EngineQueueFactory {
public:
    virtual ~EngineQueueFactory() = default;
    [[nodiscard]] virtual platform::TaskQueue& makeQueue(std::string label, platform::QueuePriority priority) = 0;
};

// Production: one thread per queue, started when the queue is first used, so an engine that
// is built but never prepared runs no thread.
class ThreadQueueFactory final : public EngineQueueFactory {
public:
    platform::TaskQueue& makeQueue(std::string label, platform::QueuePriority priority) override;

private:
    std::vector<std::unique_ptr<platform::TaskQueue>> queues_;
};

// The engine's queues besides main.
struct EngineQueues {
    platform::TaskQueue& audio;         // "…host.audio": the send path, DJ relay
    platform::TaskQueue& sources;       // "…host.sources": sources, folder scans, device starts
    platform::TaskQueue& reactions;     // "…host.reactions": reaction intake and flush
    platform::TaskQueue& queueControl;  // "…host.queue": Crowd Queue commands
    platform::TaskQueue& network;       // "…host.udp": every network core's queue
    platform::TaskQueue& send;          // "…host.send": every network core's fan-out
    [[nodiscard]] static EngineQueues make(EngineQueueFactory& factory);
};

// The system-audio capture as the stall watchdog sees it. isRunning and lastFrameNs are read
// on the main queue; restart runs on the sources queue (it can take seconds).
class CaptureWatch {
public:
    virtual ~CaptureWatch() = default;
    [[nodiscard]] virtual bool isRunning() const = 0;
    [[nodiscard]] virtual platform::HostNanos lastFrameNs() const = 0;  // 0: no frame yet
    [[nodiscard]] virtual platform::Status restart() = 0;
};

struct HostEngineEnvironment {
    HostEngineEnvironment(platform::TaskQueue& main, EngineQueueFactory& factory, const platform::HostClock& host,
                          const platform::WallClock& wall, platform::UserDefaults& store,
                          ProcessEnvironment environment = {}, std::string computerName = {})
        : mainQueue(main), queueFactory(factory), hostClock(host), wallClock(wall), defaults(store),
          processEnvironment(std::move(environment)), hostName(std::move(computerName)) {}

    platform::TaskQueue& mainQueue;
    EngineQueueFactory& queueFactory;
    const platform::HostClock& hostClock;
    const platform::WallClock& wallClock;
    platform::UserDefaults& defaults;
    ProcessEnvironment processEnvironment;
    std::string hostName;  // this computer's name

    // DNS-SD publishing; none: the party is not published (guests join by code).
    network::DnsSdBackend* dnsSd = nullptr;
    // Where each party's listener binds; any address when absent (tests bind loopback).
    std::optional<sockaddr_storage> bindAddress;
    bool allowIPv6 = true;

    // The click player's output; none: no click player. Opened on the sources queue.
    std::function<std::unique_ptr<audio::AudioOutput>()> makeClickOutput;
    // The Wi-Fi reading; none: no Wi-Fi interface.
    std::function<std::optional<audio::WiFiStatus>()> wifiStatus;
    // This machine's preferred IPv4 address text.
    std::function<std::optional<std::string>()> localIPv4;
    // The kind of link that carries an address of this machine (network/link_kind.h); none:
    // the link is taken to be Wi-Fi.
    std::function<network::LinkKind(const std::optional<std::string>& address)> linkKind;
    // The capture the stall watchdog watches; none until the capture is built.
    std::shared_ptr<CaptureWatch> capture;
    // Titles of chosen files; none: the file's name.
    std::shared_ptr<const audio::AudioFileDecoder> fileDecoder;
    // Music-folder tag reader; none: the FFmpeg reader.
    std::shared_ptr<const extras::SongTagReader> tagReader;
    // Day-log lines; none: today's day-log file. Called on any queue.
    std::function<void(const std::string& line)> dayLog;

    // Channel sources: capture, file sources, the recording-access probe.
    // The system-audio tap the capture records through; none: no system audio here (a start
    // fails as if no sound server answered). Made once, on the main queue, when the engine is.
    std::function<std::unique_ptr<audio::SystemAudioTap>()> makeSystemAudioTap;
    // Whether system audio can be recorded (on this platform: the sound server answers and
    // has an output); none: always granted. Asked on the sources queue.
    std::function<audio::ScreenCaptureProbe()> probeRecordingAccess;
    // How each paced source's thread waits; none: the system waiter.
    std::function<std::unique_ptr<platform::PacingWaiter>()> makePacingWaiter;
    // The decoder the file sources and the Crowd Queue player read with; none: fileDecoder,
    // else the FFmpeg decoder.
    std::shared_ptr<const audio::AudioFileDecoder> sourceDecoder;

    // Headphone monitor, click and output devices.
    // The headphone monitor's output; none: no monitor. Started on the sources queue.
    std::function<std::unique_ptr<audio::AudioOutput>()> makeMonitorOutput;
    // The sound server the monitor and the listener delay ask about the output device (asked
    // on the sources and monitor queues); none: no monitor, and the route is "Default output".
    std::shared_ptr<audio::SoundServerQuery> soundServer;

    // Guests, reactions and sync tools.
    // Where the diagnostics report is copied to; none: it is not copied.
    std::shared_ptr<TextClipboard> clipboard;
    // The reaction bubbles' uniform draws over closed ranges; none: a system-seeded generator.
    std::function<double(double low, double high)> bubbleRandom;

    // Crowd Queue and test tracks.

    // DJ seats.


    // The real system: thread queues, real clocks, the standard defaults, the process
    // environment, the system's Wi-Fi and addresses, the sound server's click and monitor
    // outputs. dnsSd and the clipboard are the caller's to add.
    [[nodiscard]] static HostEngineEnvironment system(platform::TaskQueue& mainQueue, EngineQueueFactory& factory);
};

}  // namespace velvane::engine
