#pragma once
// The host's channel page over published state without an engine: the recording commands,
// echoing the focus and a guest's mute into the published state, and pausing
// "Resync everyone" with the engine's own cooldown on a clock the test moves; and the QML
// singleton `PageFixture` of "VelvaneTest" that publishes the page's states, moves the clocks
// and reads the operations.
//
// GUI thread.

#include "app/channel_page/helpers/channel_page_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/common/host_model_ports.h"
#include "engine/channel_resync_cooldown.h"
#include "engine/guest_grades.h"
#include "platform/virtual_time_loop.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

namespace velvane::testing {

// The recorder's lines; "resyncEveryone Red refused" inside the pause. The focus and a guest's
// mute are published back as the engine does.
class ChannelPageCommands final : public RecordingHostCommands {
public:
    ChannelPageCommands(HostStateFixture& state, platform::TaskQueue& main, const platform::HostClock& clock)
        : cooldown_(main, clock), clock_(clock) {
        this->state = &state;
    }

    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) override {
        RecordingHostCommands::setFocusedChannel(channel);
        state->publish(engine::StateGroup::party,
                       [&](engine::HostPublishedState& s) { s.party.focusedChannel = channel; });
    }
    void toggleGuestMute(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override {
        RecordingHostCommands::toggleGuestMute(guest, channel);
        state->publish(engine::StateGroup::guests, [&](engine::HostPublishedState& s) {
            for (auto& info : s.guests.guests) {
                if (info.id == guest) info.mutedMask ^= static_cast<std::uint8_t>(1u << protocol::rawValue(channel));
            }
        });
    }
    bool resyncEveryone(protocol::VelvaneChannel channel) override {
        const bool started = cooldown_.tryStart(channel);
        RecordingHostCommands::resyncEveryone(channel);
        if (!started) calls.back() += " refused";
        return started;
    }
    [[nodiscard]] std::optional<platform::HostNanos> resyncEveryonePausedUntil(
        protocol::VelvaneChannel channel) const override {
        return cooldown_.pausedUntil(channel);
    }
    [[nodiscard]] platform::HostNanos hostNow() const override { return clock_.nowNs(); }
    bool performSyncTool(const std::string& action, protocol::VelvaneChannel channel) override {
        if (action == "resyncEveryone") (void)cooldown_.tryStart(channel);
        return RecordingHostCommands::performSyncTool(action, channel);
    }

    void reset() {
        calls.clear();
        cooldown_.reset();
    }

private:
    engine::ChannelResyncCooldown cooldown_;
    const platform::HostClock& clock_;
};

class ChannelPageFixtureControl : public QObject {
    Q_OBJECT

public:
    ChannelPageFixtureControl(HostStateFixture& state, ChannelPageCommands& commands, platform::VirtualTimeLoop& loop,
                              QObject* parent = nullptr)
        : QObject(parent), state_(state), commands_(commands), loop_(loop) {}

    // "red", "green", "blue" (the page on that channel), "crowd", "dj", "hostile" (10,000
    // listeners and 1,000 songs up next), "dashboard" (the same party, no channel focused).
    Q_INVOKABLE void show(const QString& kind) {
        commands_.reset();
        state_.publishAll([&](engine::HostPublishedState& s) {
            if (kind == QLatin1String("crowd"))
                fillChannelCrowd(s);
            else if (kind == QLatin1String("dj"))
                fillChannelDJ(s);
            else if (kind == QLatin1String("hostile"))
                fillChannelHostile(s, 10'000, 1'000);
            else if (kind == QLatin1String("green"))
                fillChannelPage(s, protocol::VelvaneChannel::green);
            else if (kind == QLatin1String("blue"))
                fillChannelPage(s, protocol::VelvaneChannel::blue);
            else
                fillChannelPage(s, protocol::VelvaneChannel::red);
            if (kind == QLatin1String("dashboard")) s.party.focusedChannel.reset();
        });
    }
    Q_INVOKABLE void setFocusedChannel(int channel) {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.focusedChannel = viewmodel::channelFromNumber(channel);
        });
    }
    Q_INVOKABLE void setCaption(int channel, const QString& caption) {
        state_.publish(engine::StateGroup::channels, [&](engine::HostPublishedState& s) {
            s.channels.channelCaptions[*viewmodel::channelFromNumber(channel)] = caption.toStdString();
        });
    }
    // The first two song requests swap places.
    Q_INVOKABLE void swapRequests() {
        state_.publish(engine::StateGroup::party, [](engine::HostPublishedState& s) {
            if (s.party.songRequests.size() >= 2) std::swap(s.party.songRequests[0], s.party.songRequests[1]);
        });
    }
    // Host time (and with it the wall clock) moves on by `ms`, running the wake-ups due.
    Q_INVOKABLE void advanceMs(double ms) {
        loop_.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6)));
    }
    // The wall clock alone jumps back (a date change); host time is untouched.
    Q_INVOKABLE void stepWallBack(double seconds) {
        loop_.clock().setWall(loop_.clock().now() -
                              std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    }
    Q_INVOKABLE QString guestId(int index) const {
        return QString::fromStdString(state_.state().guests.guests.at(std::size_t(index)).id.upperText());
    }
    Q_INVOKABLE QStringList calls() const {
        QStringList lines;
        for (const auto& call : commands_.calls) lines.append(QString::fromStdString(call));
        return lines;
    }

private:
    HostStateFixture& state_;
    ChannelPageCommands& commands_;
    platform::VirtualTimeLoop& loop_;
};

}  // namespace velvane::testing
