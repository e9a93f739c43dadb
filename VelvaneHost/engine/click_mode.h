#pragma once
// Click mode: the host's built-in sync test. One metronome schedule (60 BPM, 240 beats, an
// accent every fourth beat, the first beat 2 s after the request) is announced in host time
// to every guest and played on this computer's click player, so everyone hears whether the
// phones are in step. Part of the host engine; owns the schedule's epoch and last play.
//
// Owning queue: main. The click player (ClickPlayer) is touched only on the sources queue:
// its start can take seconds when the sound server stalls, and the player's calls must come
// from one thread. Jobs posted there run in order, so a stop always follows the start it
// overtakes. Their outcome comes back to main through a weak engine reference.
//
// Errors: a local start failure after startClick is "Schedule: " + the output's text in
// lastError (the guests still play the schedule); after stopClick it is the output's text.

#include "network/host_network_callbacks.h"
#include "platform/sequence_checker.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace velvane::audio {
class ClickPlayer;
}

namespace velvane::engine {

class EngineCore;
class PartySession;

class ClickMode {
public:
    // click: none when the environment has no click output.
    ClickMode(EngineCore& core, PartySession& session, std::shared_ptr<audio::ClickPlayer> click);
    ClickMode(const ClickMode&) = delete;
    ClickMode& operator=(const ClickMode&) = delete;

    void startClick();
    // The epoch moves on, the schedule is withdrawn (play state without a play, stop with 3
    // copies) and the local player is silenced and started again.
    void stopClick();

    [[nodiscard]] std::uint32_t playEpoch() const {
        RUN_ON(main_);
        return playEpoch_;
    }
    [[nodiscard]] std::optional<network::HostPlayState> lastPlay() const {
        RUN_ON(main_);
        return lastPlay_;
    }

private:
    void playLocally(const network::HostPlayState& play);
    void reportError(std::string text);

    EngineCore& core_;
    PartySession& session_;
    platform::TaskQueue& main_;
    const std::shared_ptr<audio::ClickPlayer> click_;  // sources queue only
    std::uint32_t playEpoch_ VELVANE_GUARDED_BY(main_) = 0;  // wraps
    std::optional<network::HostPlayState> lastPlay_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
