/*
 * Adapts the host's capture, file playback, permission, network and storage facilities to the
 * interfaces the DJ engine expects, and bundles them into one DJEnvironment. The audio adapters
 * push frames up through forwarding callbacks, while the network adapter queries the system afresh
 * on each call. The bundle keeps references to the queues and the DNS-SD backend held by
 * DJSystemEnvironment, so it is usable only while that object lives.
 */
#include "dj/role/dj_system_environment.h"

#include <random>

#include "audio/capture/system_audio_capture.h"
#include "audio/core/wifi_status.h"
#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/pulse/pulse_sound_server.h"
#include "audio/pulse/pulse_system_audio_tap.h"
#include "audio/sources/audio_file_probe.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/test_audio.h"
#include "diagnostics/day_log.h"
#include "dj/role/dns_sd_party_discovery.h"
#include "network/link_kind.h"
#include "network/network_link.h"
#include "platform/host_name.h"
#include "platform/user_defaults.h"

namespace velvane::dj {
namespace {

class SystemCaptureDevice final : public DJCaptureDevice {
public:
    // The callbacks capture this, so the device must stay at one address while capture_ can call
    // them. Each looks up the outer handler when the event comes, so a handler may be set after
    // construction, and an event without one is dropped.
    SystemCaptureDevice() : capture_(audio::makePulseSystemAudioTap()) {
        capture_.onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t ns) {
            if (onFrame) onFrame(frame, ns);
        };
        capture_.onPermissionDenied = [this] {
            if (onPermissionDenied) onPermissionDenied();
        };
        capture_.onNeedsRelaunch = [this] {
            if (onNeedsRelaunch) onNeedsRelaunch();
        };
        capture_.onError = [this](const audio::CaptureStartError& error) {
            if (onError) onError(error);
        };
    }
    platform::BasicStatus<audio::CaptureStartError> start() override {
        // Stopping first makes start() a restart: a capture still running from an earlier start
        // ends before the new one begins.
        capture_.stop();
        return capture_.start();
    }
    void stop() override { capture_.stop(); }

private:
    audio::SystemAudioCapture capture_;
};

class FileSafeSource final : public DJSafeSource {
public:
    FileSafeSource() : source_(audio::ffmpegAudioFileDecoder()) {
        source_.onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t ns) {
            if (onFrame) onFrame(frame, ns);
        };
    }
    void setURL(std::filesystem::path url) override { source_.setURL(std::move(url)); }
    platform::Status start() override {
        // The player itself finds a file that does not decode only on its own thread, after
        // the start has succeeded: try it first, as the host does with its safe source.
        if (const auto url = source_.url()) {
            // The error_code overload keeps a failed lookup from throwing. A missing file, like an
            // unset URL, skips the probe and leaves the verdict to source_.start().
            std::error_code error;
            if (std::filesystem::exists(*url, error)) {
                if (auto probed = audio::probeAudioFile(audio::ffmpegAudioFileDecoder(), *url); !probed) return probed;
            }
        }
        auto status = source_.start();
        if (!status) return platform::fail(status.error().description());
        return {};
    }
    void stop() override { source_.stop(); }

private:
    audio::FileAudioSource source_;
};

class SoundServerPermission final : public DJPermissionProbe {
public:
    // Both checks run the same probe, so preflight() costs as much as probe().
    audio::ScreenCaptureProbe preflight() override { return probe(); }
    audio::ScreenCaptureProbe probe() override { return audio::probeScreenCaptureAccess(audio::systemSoundServer()); }
};

class SystemNetworkProbe final : public DJNetworkProbe {
public:
    std::optional<std::string> wifiName() override {
        const auto status = audio::currentWiFiStatus();
        return status ? status->ssid : std::nullopt;
    }
    // 0 means no Wi-Fi status was available; real readings are negative, such as -55.
    int rssiDbm() override {
        const auto status = audio::currentWiFiStatus();
        return status ? status->rssiDbm : 0;
    }
    std::optional<std::string> localIPv4() override { return network::preferredLocalIPv4(); }
    bool isDifferentSubnet(const std::optional<std::string>& local, const std::optional<std::string>& peer) override {
        return network::isDifferentSubnet(local, peer);
    }
    network::LinkKind linkKind(const std::optional<std::string>& local) override {
        return network::linkKindOfAddress(local, network::localIPv4Interfaces());
    }
};

}  // namespace

DJSystemEnvironment::DJSystemEnvironment(platform::TaskQueue& mainQueue,
                                         std::function<void(const std::string&)> clipboard)
    : main_(mainQueue), clipboard_(std::move(clipboard)), dnsSd_(std::make_unique<network::AvahiDnsSd>(mainQueue)) {}

DJSystemEnvironment::~DJSystemEnvironment() = default;

DJEnvironment DJSystemEnvironment::makeEnvironment() {
    DJEnvironment env;
    env.mainQueue = &main_;
    // Each queue stays in queues_ until this object is destroyed, and the unique_ptr fixes its
    // address as the deque grows, so the returned reference stays valid. The push takes no lock,
    // so calls must not overlap.
    env.makeQueue = [this](std::string label, platform::QueuePriority priority) -> platform::TaskQueue& {
        queues_.push_back(std::make_unique<platform::ThreadQueue>(std::move(label), priority));
        return *queues_.back();
    };
    env.clock = &platform::systemHostClock();
    env.wallClock = &platform::systemWallClock();
    env.capture = std::make_unique<SystemCaptureDevice>();
    env.safeSource = std::make_unique<FileSafeSource>();
    env.testAudioURL = [] { return audio::defaultTestAudioURL(); };
    env.permission = std::make_unique<SoundServerPermission>();
    env.network = std::make_unique<SystemNetworkProbe>();
    env.discovery = std::make_unique<DnsSdPartyDiscovery>(*dnsSd_, main_);
    env.dayLog = [](std::string_view line) { diagnostics::appendDayLogLine(line, diagnostics::dayLogFileURL()); };
    env.clipboard = clipboard_;
    env.loadDisplayName = [] { return platform::UserDefaults::standard().string("velvane.djDisplayName"); };
    // Shares its key with loadDisplayName: the two must change together or a saved name is not
    // found again. A failed write is dropped without a report.
    env.saveDisplayName = [](const std::string& name) {
        (void)platform::UserDefaults::standard().set("velvane.djDisplayName", name);
    };
    env.machineName = [] { return platform::computerName(); };
    // The generator sits behind a shared_ptr so that copies of this callable advance one sequence
    // instead of each repeating the same numbers. It has no lock, so calls must not overlap.
    env.random01 = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
        return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
    };
    return env;
}

}  // namespace velvane::dj
