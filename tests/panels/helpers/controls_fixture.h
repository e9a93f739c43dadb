/*
 * Puts a real HostModel between two test-owned ends: published state that it reads, and a controls
 * port that logs what it asks for. Control calls run from the model into the port, which adds a
 * line to a log and changes little else, so the test itself must publish whatever an engine would
 * have done. Test data goes the other way: the fixture writes it into the port's public fields
 * and, for tracks and DJs, publishes the same data as state. Both copies have to agree, because
 * the model can ask the port directly as well as read the state.
 */
#pragma once
// The channel controls' test host: a HostModel over published state without an engine and a
// scripted controls port, steered from QML through ControlsFixture (singleton "Fixture" of
// "VelvaneControlsTest"). The port records each operation as one line ("chooseSource Sync
// Check RED", "startChannel RED", "chooseFile /x.mp3 RED", …) and answers from the tracks,
// DJs, folder and refusals the test sets.

#include "app/host_model.h"
#include "app/helpers/model_fixtures.h"
#include "audio/core/playback_spectrum.h"

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QStringList>
#include <QVariant>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

namespace velvane::testing {

class ScriptedControlsPort final : public app::HostChannelControlsPort {
public:
    // Each channel gets its own spectrum, so spectrum() does not return null.
    ScriptedControlsPort() {
        for (auto& s : spectra) s = std::make_shared<audio::PlaybackSpectrum>();
    }
    void chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) override {
        record("chooseSource " + source.title(), channel);
    }
    void setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) override {
        record("setSource " + source.title(), channel);
    }
    void startChannel(protocol::VelvaneChannel channel) override { record("startChannel", channel); }
    void stopChannel(protocol::VelvaneChannel channel) override { record("stopChannel", channel); }
    // Logs the name rather than the id, since ids are random in each run; an id missing from the
    // roster logs "?". The roster is left alone, so djOnChannelName() answers as before the call.
    void assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override {
        std::string name = "?";
        for (const auto& info : roster) {
            if (info.id == dj) name = info.name;
        }
        record("assignDJ " + name, channel);
    }
    bool chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) override {
        // Logged before the answer is decided, so a refused choice shows up in the log too.
        calls.push_back("chooseFile " + file.string() + " " +
                        (channel ? std::string(protocol::channelWord(*channel)) : std::string("none")));
        return !refuseChoices;
    }
    bool setCrowdQueueFolder(const std::filesystem::path& folder) override {
        calls.push_back("setCrowdQueueFolder " + folder.string());
        if (refuseChoices) return false;
        // The parameter hides the field of the same name, hence this->. A refusal returns earlier
        // and leaves the old folder in place.
        this->folder = folder;
        return true;
    }
    void addTestTracks(const std::vector<std::filesystem::path>& files) override {
        calls.push_back("addTestTracks " + std::to_string(files.size()));
    }
    std::optional<std::filesystem::path> crowdQueueFolder() const override { return folder; }
    std::optional<std::filesystem::path> filePanelStartURL() const override { return std::nullopt; }
    std::vector<dj::TestTrackChoice> testTrackChoices() const override { return tracks; }
    std::vector<dj::RemoteDJInfo> assignableDJs(protocol::VelvaneChannel channel) const override {
        return dj::assignableDJs(roster, channel);
    }
    // The first DJ in roster order wins if two hold the same channel. Pending DJs count as well,
    // as the status is not looked at.
    std::optional<std::string> djOnChannelName(protocol::VelvaneChannel channel) const override {
        for (const auto& info : roster) {
            if (info.channel == channel) return info.name;
        }
        return std::nullopt;
    }
    // A DJ on the channel hides the source: with "Ana" on red, the title is "Ana" whatever source
    // red has.
    std::string sourceTitle(const engine::ChannelState& channel) const override {
        if (auto dj = djOnChannelName(channel.channel)) return *dj;
        return channel.source.title();
    }
    std::string shortSourceTitle(const engine::ChannelState& channel) const override {
        if (auto dj = djOnChannelName(channel.channel)) return *dj;
        return channel.source == protocol::VelvaneAudioSource::crowdQueue() ? "Queue" : channel.source.title();
    }
    std::shared_ptr<audio::PlaybackSpectrum> spectrum(protocol::VelvaneChannel channel) const override {
        // The raw value is used as an unchecked index, so it must be 0 to 2.
        return spectra[protocol::rawValue(channel)];
    }

    std::vector<std::string> calls;
    std::vector<dj::TestTrackChoice> tracks;
    std::vector<dj::RemoteDJInfo> roster;
    std::optional<std::filesystem::path> folder;
    bool refuseChoices = false;
    std::array<std::shared_ptr<audio::PlaybackSpectrum>, 3> spectra;

private:
    void record(const std::string& what, protocol::VelvaneChannel channel) {
        calls.push_back(what + " " + std::string(protocol::channelWord(channel)));
    }
};

// The host property is CONSTANT, so QML is not told of a new object; reset() therefore keeps the
// same HostModel and changes only what is behind it.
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
        // The result is false when the folder already exists, so success is judged by the error
        // code.
        std::filesystem::create_directories(screensDir().toStdString(), error);
        return !error && quickItem->window()->grabWindow().save(screensDir() + "/" + name + ".png");
    }

    Q_INVOKABLE void reset() {
        // Assigns into the same object, so the pointer held by the model stays good. Calls,
        // tracks, roster, folder and refusal all go back to their defaults, and the spectra are
        // new objects.
        port_ = ScriptedControlsPort();
        // Must follow the assignment: it publishes the lists that are now empty.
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
        // Ids are random, so the same name given twice makes two separate tracks.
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
        // Nothing is published here, as the folder is not part of what notify() sends; it is read
        // through crowdQueueFolder(). An empty path means no folder.
        port_.folder = path.isEmpty() ? std::nullopt : std::optional<std::filesystem::path>(path.toStdString());
    }
    // Applies to chooseFile and setCrowdQueueFolder alone, and holds until changed or reset.
    Q_INVOKABLE void refuseChoices(bool refuse) { port_.refuseChoices = refuse; }
    // A small file of that name in a fresh folder of the test's own (the panels take only files
    // that exist).
    Q_INVOKABLE QUrl makeFile(const QString& name) {
        // The process id keeps test programs running side by side apart. Calls within one process
        // share the folder, and a repeated name overwrites the earlier file.
        const auto folder = std::filesystem::temp_directory_path() / ("velvane-controls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto file = folder / name.toStdString();
        // The temporary stream closes at the end of this statement, so the content is written
        // before the URL is returned.
        std::ofstream(file) << "x";
        return QUrl::fromLocalFile(QString::fromStdString(file.string()));
    }
    // Changes the published state directly, past the port, so calls() gains no line. An id other
    // than "crowdQueue" or "system" gives off, and channel must be a valid index, not the -1 that
    // addDJ takes.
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
            // The id is the port's own, so a track picked from the state matches
            // testTrackChoices(). The path is made up from the name: "Intro" becomes
            // "/tracks/Intro", with no file created.
            for (const auto& track : port_.tracks) s.party.testTracks.push_back({track.id, "/tracks/" + track.name, track.name});
        });
        state_.publish(engine::StateGroup::djs, [&](engine::HostPublishedState& s) { s.djs.remoteDJs = port_.roster; });
    }

    const QString screensDir_;
    // Members are built in the order declared, so the state and commands exist before the model is
    // constructed with them.
    HostStateFixture state_;
    RecordingHostCommands commands_;
    ScriptedControlsPort port_;
    std::unique_ptr<app::HostModel> model_;  // goes before what it reads
};

}  // namespace velvane::testing
