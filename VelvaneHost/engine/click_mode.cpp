#include "engine/click_mode.h"

#include "audio/playback/click_player.h"
#include "engine/control_rules.h"
#include "engine/host_engine.h"
#include "engine/party_session.h"

namespace velvane::engine {

ClickMode::ClickMode(HostEngine& engine, std::shared_ptr<audio::ClickPlayer> click)
    : engine_(engine), main_(engine.mainQueue()), click_(std::move(click)) {}

void ClickMode::startClick() {
    RUN_ON(main_);
    if (engine_.state().party.mode == HostMode::live) engine_.setMode(HostMode::click);
    ++playEpoch_;
    const network::HostPlayState play{engine_.environment().hostClock.nowNs() + kClickLeadNs, kClickBPM, kClickBeats,
                                      playEpoch_};
    lastPlay_ = play;
    engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.isPlaying = true; });
    engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kClickPlayingStatus; });
    auto core = engine_.network();
    core->setPlayState(playEpoch_, play);
    core->broadcast(protocol::VelvaneMessage::Play{play.startHostNs, play.bpm, play.beats, play.epoch}, 5);
    playLocally(play);
}

void ClickMode::playLocally(const network::HostPlayState& play) {
    RUN_ON(main_);
    if (!click_) return;
    engine_.queues().sources.post([click = click_, play, weak = engine_.weak_from_this(), &main = main_,
                                   &clock = engine_.environment().hostClock] {
        if (auto status = click->start(); !status) {
            // The engine is only ever locked on main, so it is never destroyed here.
            main.post([weak, text = "Schedule: " + status.error().description] {
                if (auto engine = weak.lock()) engine->clickMode_->reportError(text);
            });
            return;
        }
        auto& player = click->player();
        player.stopAndReset();
        player.play();
        click->setStarted(true);
        const auto plain = click->clickBuffer();
        if (!plain) return;
        const auto accent = click->accentBuffer() ? click->accentBuffer() : plain;
        const auto latency = click->outputLatencyNs();
        const auto beats = audio::ClickPlayer::beatTimes(play.startHostNs, play.bpm, play.beats);
        for (const auto& beat : clickSchedule(beats, latency, clock.nowNs())) {
            player.schedule(beat.accent ? accent : plain, beat.renderNs, latency);
        }
    });
}

void ClickMode::stopClick() {
    RUN_ON(main_);
    ++playEpoch_;
    lastPlay_.reset();
    engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.isPlaying = false; });
    const bool advertising = engine_.state().party.isAdvertising;
    const auto status = advertising ? engine_.session_->advertisingStatus() : std::string("Stopped");
    engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = status; });
    if (click_) {
        engine_.queues().sources.post([click = click_, weak = engine_.weak_from_this(), &main = main_] {
            click->player().stopAndReset();
            click->setStarted(false);
            // Started again at once, so its output keeps running for the next click.
            if (auto status = click->start(); !status) {
                main.post([weak, text = status.error().description] {
                    if (auto engine = weak.lock()) engine->clickMode_->reportError(text);
                });
            }
        });
    }
    auto core = engine_.network();
    core->setPlayState(playEpoch_, std::nullopt);
    core->broadcast(protocol::VelvaneMessage::Stop{playEpoch_}, 3);
}

void ClickMode::reportError(std::string text) {
    RUN_ON(main_);
    engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = std::move(text); });
}

}  // namespace velvane::engine
