#pragma once
// The channel controls' test host: a HostModel over published state without an engine and a
// scripted controls port, steered from QML through ControlsFixture (singleton "Fixture" of
// "VelvaneControlsTest"). The port records each operation as one line ("chooseSource Sync
// Check RED", "startChannel RED", "chooseFile /x.mp3 RED", …) and answers from the tracks,
// DJs, folder and refusals the test sets.

#include "app/host_window/host_model.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/scripted_controls_port.h"
#include "ui/helpers/accessibility_walker.h"
#include "audio/core/playback_spectrum.h"
#include "protocol/audio_packet.h"

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QStringList>
#include <QVariant>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace velvane::testing {

class ControlsFixture final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* host READ host CONSTANT)
    // Where the named screens are saved (screens/<name>.png under the build's test artifacts).
    Q_PROPERTY(QString screensDir READ screensDir CONSTANT)

public:
    // Screens are saved under screensDir.
    ControlsFixture(platform::TaskQueue& main, QString screensDir, QObject* parent = nullptr)
        : QObject(parent),
          screensDir_(std::move(screensDir)),
          model_(std::make_unique<app::HostModel>(main, state_, commands_)) {
        model_->setChannelControls(&port_);
    }
    [[nodiscard]] QObject* host() const { return model_.get(); }
    [[nodiscard]] QString screensDir() const { return screensDir_; }
    // Saves the window that shows `item` (popups included) as screens/<name>.png.
    Q_INVOKABLE bool saveScreen(QObject* item, const QString& name) const {
        auto* quickItem = qobject_cast<QQuickItem*>(item);
        if (!quickItem || !quickItem->window()) return false;
        std::error_code error;
        std::filesystem::create_directories(screensDir().toStdString(), error);
        return !error && quickItem->window()->grabWindow().save(screensDir() + "/" + name + ".png");
    }

    // The accessible names of the interactive items under `item`, in tree order, after a line
    // per control that a screen reader could not name ("problem: …"); turns accessibility on.
    Q_INVOKABLE QStringList accessibleControls(QObject* item) const {
        const AccessibilityReport report = walkAccessibility(qobject_cast<QQuickItem*>(item));
        QStringList lines;
        for (const QString& problem : report.problems) lines.append(QStringLiteral("problem: ") + problem);
        for (const AccessibleControl& control : report.controls) lines.append(control.name);
        return lines;
    }

    Q_INVOKABLE void reset() {
        port_ = ScriptedControlsPort();
        notify();
        state_.publish(engine::StateGroup::channels,
                       [](engine::HostPublishedState& s) { s.channels = engine::ChannelsState{}; });
        model_->setChannelControls(&port_);
    }
    Q_INVOKABLE QStringList calls() const {
        QStringList out;
        for (const auto& call : port_.calls) out.push_back(QString::fromStdString(call));
        return out;
    }
    Q_INVOKABLE void setTestTracks(const QStringList& names) {
        port_.tracks.clear();
        for (const auto& name : names) port_.tracks.push_back({protocol::Uuid::random(), name.toStdString()});
        notify();
    }
    // channel -1: holds none; status "pending", "live", …
    Q_INVOKABLE void addDJ(const QString& name, int channel, bool pending) {
        dj::RemoteDJInfo info;
        info.id = protocol::Uuid::random();
        info.name = name.toStdString();
        if (channel >= 0) info.channel = static_cast<protocol::VelvaneChannel>(channel);
        info.status = pending ? dj::DJLinkStatus::pending : dj::DJLinkStatus::live;
        port_.roster.push_back(info);
        notify();
    }
    Q_INVOKABLE void setFolder(const QString& path) {
        port_.folder = path.isEmpty() ? std::nullopt : std::optional<std::filesystem::path>(path.toStdString());
    }
    Q_INVOKABLE void refuseChoices(bool refuse) { port_.refuseChoices = refuse; }
    // 100 ms of a tone at `hz` into the channel's level meter, as the audio queue feeds it.
    Q_INVOKABLE void feedSpectrum(int channel, double hz) {
        std::vector<std::uint8_t> frame(protocol::kPCMFrameBytes);
        for (int n = 0; n < 5; ++n) {
            for (std::size_t i = 0; i < frame.size() / 4; ++i) {
                const double t = double(fed_ + i) / 48000.0;
                const double value = 12000 * std::sin(2 * std::numbers::pi * hz * t);
                const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
                for (std::size_t c = 0; c < 2; ++c) {
                    frame[i * 4 + c * 2] = static_cast<std::uint8_t>(bits & 0xFF);
                    frame[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
                }
            }
            fed_ += frame.size() / 4;
            port_.spectra[static_cast<std::size_t>(channel)]->ingest(frame, 48000);
        }
    }
    // A small file of that name in a fresh folder of the test's own (the panels take only files
    // that exist).
    Q_INVOKABLE QUrl makeFile(const QString& name) {
        const auto folder = std::filesystem::temp_directory_path() / ("velvane-controls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto file = folder / name.toStdString();
        std::ofstream(file) << "x";
        return QUrl::fromLocalFile(QString::fromStdString(file.string()));
    }
    Q_INVOKABLE void setSource(int channel, const QString& sourceId, bool streaming) {
        state_.publish(engine::StateGroup::channels, [&](engine::HostPublishedState& s) {
            auto& c = s.channels.channels[static_cast<std::size_t>(channel)];
            c.source = sourceId == "crowdQueue" ? protocol::VelvaneAudioSource::crowdQueue()
                       : sourceId == "system"   ? protocol::VelvaneAudioSource::system()
                                                : protocol::VelvaneAudioSource::off();
            c.isStreaming = streaming;
        });
    }

private:
    // Publishes the tracks and DJs as the engine would, so the model sees them change.
    void notify() {
        state_.publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            s.party.testTracks.clear();
            for (const auto& track : port_.tracks) s.party.testTracks.push_back({track.id, "/tracks/" + track.name, track.name});
        });
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) { s.djs.remoteDJs = port_.roster; });
    }

    const QString screensDir_;
    HostStateFixture state_;
    RecordingHostCommands commands_;
    ScriptedControlsPort port_;
    std::size_t fed_ = 0;  // samples fed to the meters so far
    std::unique_ptr<app::HostModel> model_;  // goes before what it reads
};

}  // namespace velvane::testing
