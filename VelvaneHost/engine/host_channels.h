#pragma once
// HostChannels: what the window asks of a channel: its source, start and stop, its caption,
// the stream settings, what is sent (the audio snapshot, the send path's encoders and level
// meters) and the system capture. The sources themselves are ChannelSources'
// (channel_sources.h); the frames' way out is SendPath's (send_path.h): a frame goes from its
// source's gate straight to the send path, never through here.
//
// Owning queue: main, unless a method says otherwise. Made by the engine with references to
// the parts it steers and to the seats and monitor areas it asks (a channel a DJ holds is
// taken back before the host starts it; the monitor follows the channel it hears). It answers
// its parts itself, in private: the sources' and the library's asks, the song requests' live
// mask, the party's turns (every channel stops; live audio resumes what click mode stopped)
// and the timers (send metrics, the capture's stall watch).

#include "engine/channel_sources.h"
#include "engine/engine_timers.h"
#include "engine/party_session.h"
#include "engine/published_state.h"
#include "engine/send_path.h"
#include "engine/song_request_desk.h"
#include "engine/support_values.h"
#include "engine/track_library.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"
#include "protocol/sync_check_state_wire.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace velvane::audio {
class CrowdQueuePlayer;
class FileAudioSource;
class PlaybackSpectrum;
class SyncCheckClickSource;
}  // namespace velvane::audio
namespace velvane::dj {
class HostDJSeats;
}  // namespace velvane::dj
namespace velvane::extras {
class LocalFolderSource;
}  // namespace velvane::extras

namespace velvane::engine {

class EngineCore;
class EngineTestAccess;

// The reason of a stop the host user asked for.
inline constexpr std::string_view kStoppedByHost = "stopped by the host";

// What a channel's start and stop ask of the DJ seats (HostSeats implements it).
class ChannelSeatsPort {
public:
    virtual ~ChannelSeatsPort() = default;
    // Takes a DJ off the channel; with restartHostSource the host's own source starts again.
    virtual void takeChannelBack(VelvaneChannel channel, bool restartHostSource) = 0;
};

// What a channel's start and stop ask of the headphone monitor (HostMonitor implements it).
class ChannelMonitorPort {
public:
    virtual ~ChannelMonitorPort() = default;
    virtual void monitorAutoOff(VelvaneChannel channel) = 0;
    virtual void startMonitor() = 0;
    [[nodiscard]] virtual std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const = 0;
};

class HostChannels final : public ChannelSources::Channels,
                           public TrackLibrary::Channels,
                           public SongRequestDesk::Channels,
                           public PartyHooks,
                           public EngineTimers::Work {
public:
    struct Parts {
        PartySession& session;
        EngineTimers& timers;
        ChannelSources& sources;
        std::shared_ptr<SendPath> sendPath;
        std::shared_ptr<extras::LocalFolderSource> library;
        dj::HostDJSeats& djSeats;
        ChannelSeatsPort& seats;
        ChannelMonitorPort& monitor;
    };
    // Registers its hooks and timer work.
    HostChannels(EngineCore& core, Parts parts);
    HostChannels(const HostChannels&) = delete;
    HostChannels& operator=(const HostChannels&) = delete;

    // --- Start, stop, source ---
    // Refusals only set lastError: "Switch to Live audio to start a channel.", "<WORD> has no
    // source.", the missing-file text, "Choose a music folder for Crowd Queue.", "Test track
    // file not found for <WORD>: <path>"; a test track no longer listed is refused without a
    // text.
    void startChannel(VelvaneChannel channel);
    // The host's stop: keeps the channel's source.
    void stopChannel(VelvaneChannel channel);
    // Any stop: keeps the channel's source; the party log ("channel-stop", the channel word and
    // the reason in brackets) and the day log ("channel stop channel=<WORD> source=...
    // reason=...") say why.
    void stopChannel(VelvaneChannel channel, const std::string& reason) override;
    // The lines of a channel that stopped streaming by another way (a DJ took it over), with
    // the file that could not be played, if that was why.
    void logChannelStop(VelvaneChannel channel, const std::string& reason,
                        const std::optional<std::filesystem::path>& file = std::nullopt);
    // The lines of a channel start (the party log's "channel-start", the day log's "channel
    // start channel=<WORD> source=..."): the host's own start, or a DJ's first audio on its seat.
    void logSourceStart(VelvaneChannel channel, const std::string& source);
    // The same lines with the source named by the caller: a DJ whose seat ended before its
    // channel's stop was written.
    void logSourceStop(VelvaneChannel channel, const std::string& source, const std::string& reason,
                       const std::optional<std::filesystem::path>& file = std::nullopt);
    // Never starts a stopped channel; a streaming channel set to off stops.
    void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel) override;
    // The source menu: a stopped channel is started with the pick.
    void chooseSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel);
    // Runs exactly the sources the streaming channels play (channel_sources.h).
    void reconcileSources() override;
    // The channel set to play `playing`, if any.
    [[nodiscard]] std::optional<VelvaneChannel> channelPlaying(const protocol::VelvaneAudioSource& playing) const;
    // The DJ's name on a channel a DJ holds, else the title of the channel's own source.
    [[nodiscard]] std::string sourceTitle(const ChannelState& channel) const;
    [[nodiscard]] std::string ownSourceTitle(const ChannelState& channel) const;
    [[nodiscard]] std::string shortSourceTitle(const ChannelState& channel) const;
    [[nodiscard]] std::int64_t listenerCount(VelvaneChannel channel) const;

    // --- Captions and what guests are told ---
    // Line feeds and tabs become blanks, trimmed, cut to 48 bytes; empty removes the caption.
    void setChannelCaption(std::string_view text, VelvaneChannel channel);
    // While live: the channel's caption ("" when none) to every guest and DJ, twice.
    void broadcastCaption(VelvaneChannel channel);
    // The channels' audio as the other queues read it, the live mask and the stream
    // configuration; the `resetting` channels' send intervals start afresh.
    void publishAudioSnapshot(const std::set<VelvaneChannel>& resetting, bool reanchorMonitor);
    // While live: the live-channel mask to the core, which announces it only when it changed.
    void reannounceChannelsLive() override;

    // --- Stream settings ---
    // Clamped (never refused): delay 300…1500 ms, bit rate 128000…160000. Each republishes the
    // audio snapshot (and with it the stream configuration); codec and bit rate also drop the
    // Opus encoders. A new delay re-announces a running sync check's beat grid.
    void setBufferDelay(double ms);
    void setCodec(protocol::VelvaneCodec codec);
    void setOpusBitrate(double bitsPerSecond);
    // The sync-check beat grid guests are told (syncCheckGrid), and its send to one guest:
    // only while live.
    [[nodiscard]] protocol::SyncCheckStateWire syncCheckStateWire() const;
    void sendSyncCheckState(const protocol::Uuid& guest);

    // --- Send path ---
    // Any queue: posts the drop to the audio queue; the next frame makes fresh encoders.
    void dropOpusEncoders();
    // Any queue: posts the drop of one channel's encoder; its next frame makes a fresh one.
    void dropOpusEncoder(VelvaneChannel channel);
    // Any queue: posts the removal of the channel's last send time (it stopped streaming).
    void forgetSendTime(VelvaneChannel channel);
    // Any queue: the channel's level meter, made with the engine and never replaced. Fed on
    // the audio queue (the send path, the DJ relay); read its bars on any thread.
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> channelSpectrum(VelvaneChannel channel) const;

    // --- The sources ---
    // The application became active: whether system audio can be recorded now.
    void recheckScreenCapturePermission();
    void applyScreenCaptureAccess(const audio::ScreenCaptureProbe& probe, bool startIfWanted);
    // Stops and starts the system capture again; false, with nothing done, while a restart runs.
    bool restartCapture(CaptureRestart why);
    // Any queue: the Crowd Queue's folder player and the sync-check click; none before they
    // are built.
    [[nodiscard]] std::shared_ptr<audio::CrowdQueuePlayer> crowdQueuePlayer() const;
    [[nodiscard]] std::shared_ptr<audio::SyncCheckClickSource> syncCheckSource() const;
    [[nodiscard]] ChannelSources& sources() noexcept { return sources_; }

private:
    friend class EngineTestAccess;

    // --- What the parts ask (ChannelSources, TrackLibrary) ---
    // A source failed: every channel streaming it stops, its lines naming the file (when it
    // plays one) and the error; lastError and the status say which channels stopped, the
    // file and why.
    void sourceFailed(const protocol::VelvaneAudioSource& source, const audio::SourceError& error,
                      const std::optional<std::filesystem::path>& file) override;
    // Why a test track is not offered as one that plays: its file does not open, or its last
    // start failed on the same file; none when it may play.
    [[nodiscard]] std::optional<std::string> testTrackUnplayable(const HostTestTrack& track) const override;
    // While live: the sync-check grid to every guest and DJ, twice.
    void broadcastSyncCheckState() override;
    // A removed test track's player goes (stopped first when running).
    void releaseTestTrackPlayer(const protocol::Uuid& id) override;
    // Any queue: posts the watch to the audio queue.
    void startSendJitterWatch(const std::string& reason) override;

    // --- The party's turns and the timers ---
    void soundStopping(SoundStop why) override;
    // Each channel click mode stopped starts again with its source of now, unless a DJ holds
    // it by then.
    void liveModeStarted(const std::set<VelvaneChannel>& resumed) override;
    // The send metrics from the core.
    void metricsTick() override;
    // The capture's stall watch, while a channel streams this computer's audio.
    void watchdogTick() override;

    void stopAllChannels(const std::string& reason);
    // The stop's lines, then endStreaming.
    void stopStreaming(VelvaneChannel channel, const std::string& reason,
                       const std::optional<std::filesystem::path>& file);
    // Streaming off, the channel's recent frames and send time forgotten, the sources brought
    // in line; the status says when nothing streams any more.
    void endStreaming(VelvaneChannel channel);

    EngineCore& core_;
    platform::TaskQueue& main_;
    PartySession& session_;
    ChannelSources& sources_;
    const std::shared_ptr<SendPath> sendPath_;
    const std::shared_ptr<extras::LocalFolderSource> library_;
    dj::HostDJSeats& djSeats_;
    ChannelSeatsPort& seats_;
    ChannelMonitorPort& monitor_;
};

}  // namespace velvane::engine
