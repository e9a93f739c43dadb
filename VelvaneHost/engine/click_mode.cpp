/*
 * Announces a metronome schedule to the guests and plays the same schedule on this computer.
 * Starting and stopping both run on main: they move the epoch, edit the published state, queue the
 * local player's work on the sources queue, and hand the session's core the play state and a
 * broadcast carrying the same epoch. Failures on the sources queue are posted back to main, where
 * they become the last error shown.
 */
#include "engine/click_mode.h"

#include "audio/playback/click_player.h"
#include "engine/control_rules.h"
#include "engine/engine_core.h"
#include "engine/party_session.h"

namespace velvane::engine {

ClickMode::ClickMode(EngineCore& core, PartySession& session, std::shared_ptr<audio::ClickPlayer> click)
    : core_(core), session_(session), main_(core.mainQueue()), click_(std::move(click)) {}

void ClickMode::startClick() {
    RUN_ON(main_);
    if (core_.state().party.mode == HostMode::live) session_.setMode(HostMode::click);
    // Moved before the play is built, so the stored play, the play state and the broadcast all
    // carry one number.
    ++playEpoch_;
    const network::HostPlayState play{core_.environment().hostClock.nowNs() + kClickLeadNs, kClickBPM, kClickBeats,
                                      playEpoch_};
    lastPlay_ = play;
    core_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.isPlaying = true; });
    core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kClickPlayingStatus; });
    auto core = session_.core();
    core->setPlayState(playEpoch_, play);
    core->broadcast(protocol::VelvaneMessage::Play{play.startHostNs, play.bpm, play.beats, play.epoch}, 5);
    playLocally(play);
}

void ClickMode::playLocally(const network::HostPlayState& play) {
    RUN_ON(main_);
    if (!click_) return;
    // The job captures no this, only a weak reference for reporting. The main queue and the host
    // clock are captured by reference, so both must outlive the job.
    core_.queues().sources.post([click = click_, play, weak = core_.weakTo(*this), &main = main_,
                                 &clock = core_.environment().hostClock] {
        if (auto status = click->start(); !status) {
            // The engine is only ever locked on main, so it is never destroyed here.
            main.post([weak, text = "Schedule: " + status.error().description] {
                if (auto self = weak.lock()) self->reportError(text);
            });
            return;
        }
        auto& player = click->player();
        // Clears the player first, because startClick may run twice with no stop in between.
        player.stopAndReset();
        player.play();
        click->setStarted(true);
        const auto plain = click->clickBuffer();
        if (!plain) return;
        const auto accent = click->accentBuffer() ? click->accentBuffer() : plain;
        const auto latency = click->outputLatencyNs();
        const auto beats = audio::ClickPlayer::beatTimes(play.startHostNs, play.bpm, play.beats);
        // The clock is read here, after start() has returned. If that took 3 s with no latency,
        // beats 0 and 1 (due 2 s and 3 s after the request) are left out and beat 2 at 4 s is the
        // first one scheduled.
        for (const auto& beat : clickSchedule(beats, latency, clock.nowNs())) {
            player.schedule(beat.accent ? accent : plain, beat.renderNs, latency);
        }
    });
}

void ClickMode::stopClick() {
    RUN_ON(main_);
    // A stop takes a number of its own, so it differs from that of the play it ends.
    ++playEpoch_;
    lastPlay_.reset();
    core_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.isPlaying = false; });
    const bool advertising = core_.state().party.isAdvertising;
    const auto status = advertising ? session_.advertisingStatus() : std::string("Stopped");
    core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = status; });
    if (click_) {
        core_.queues().sources.post([click = click_, weak = core_.weakTo(*this), &main = main_] {
            click->player().stopAndReset();
            click->setStarted(false);
            // Started again at once, so its output keeps running for the next click.
            if (auto status = click->start(); !status) {
                main.post([weak, text = status.error().description] {
                    if (auto self = weak.lock()) self->reportError(text);
                });
            }
        });
    }
    auto core = session_.core();
    core->setPlayState(playEpoch_, std::nullopt);
    core->broadcast(protocol::VelvaneMessage::Stop{playEpoch_}, 3);
}

void ClickMode::reportError(std::string text) {
    RUN_ON(main_);
    core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(text); });
}

}  // namespace velvane::engine
