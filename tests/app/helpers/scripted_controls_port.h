/*
 * Stands in for the engine behind the channel controls, so a test can drive the model without
 * audio or files. Commands append a line to a shared log, and queries answer from public fields
 * that the test fills in beforehand, leaving no line. An accepted folder is the one command result
 * that later queries see; starting a channel or assigning a DJ changes only the log.
 */
#pragma once
// A scripted channel-controls port for the window's tests: records each operation as one line
// ("chooseSource Sync Check RED", "startChannel RED", "chooseFile /x.mp3 RED", …) and answers
// from the tracks, DJs, folder and refusals the test sets.

#include "app/common/host_model_ports.h"
#include "audio/core/playback_spectrum.h"
#include "dj/host/start_channel_chooser.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::testing {

class ScriptedControlsPort final : public app::HostChannelControlsPort {
public:
    ScriptedControlsPort() {
        // Gives each slot a meter up front, since callers feed it through the pointer without a
        // null check. Assigning a fresh port over an old one therefore swaps all three meters too.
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
    void assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override {
        std::string name = "?";
        // Runs to the end of the roster, so the last entry with this id wins; an unknown id is
        // logged as "?".
        for (const auto& info : roster) {
            if (info.id == dj) name = info.name;
        }
        record("assignDJ " + name, channel);
    }
    bool chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) override {
        // Logged before the refusal is looked at, so refused choices show up too. Without a
        // channel the line ends in "none", as in "chooseFile /x.mp3 none".
        calls.push_back("chooseFile " + file.string() + " " +
                        (channel ? std::string(protocol::channelWord(*channel)) : std::string("none")));
        return !refuseChoices;
    }
    bool setCrowdQueueFolder(const std::filesystem::path& folder) override {
        calls.push_back("setCrowdQueueFolder " + folder.string());
        // A refusal leaves the earlier folder in place, though the attempt is already logged.
        if (refuseChoices) return false;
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
    std::optional<std::string> djOnChannelName(protocol::VelvaneChannel channel) const override {
        // The first match wins whatever the DJ's status, so a pending DJ counts. An entry without
        // a channel matches none.
        for (const auto& info : roster) {
            if (info.channel == channel) return info.name;
        }
        return std::nullopt;
    }
    std::string sourceTitle(const engine::ChannelState& channel) const override {
        if (auto dj = djOnChannelName(channel.channel)) return *dj;
        return channel.source.title();
    }
    std::string shortSourceTitle(const engine::ChannelState& channel) const override {
        if (auto dj = djOnChannelName(channel.channel)) return *dj;
        return channel.source == protocol::VelvaneAudioSource::crowdQueue() ? "Queue" : channel.source.title();
    }
    std::shared_ptr<audio::PlaybackSpectrum> spectrum(protocol::VelvaneChannel channel) const override {
        // The channel's raw value is the index and must be 0 to 2.
        return spectra[protocol::rawValue(channel)];
    }

    std::vector<std::string> calls;
    std::vector<dj::TestTrackChoice> tracks;
    std::vector<dj::RemoteDJInfo> roster;
    std::optional<std::filesystem::path> folder;
    bool refuseChoices = false;
    // Putting a new pointer in a slot plays the part of a changed meter.
    std::array<std::shared_ptr<audio::PlaybackSpectrum>, 3> spectra;

private:
    void record(const std::string& what, protocol::VelvaneChannel channel) {
        calls.push_back(what + " " + std::string(protocol::channelWord(channel)));
    }
};

}  // namespace velvane::testing
