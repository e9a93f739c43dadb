/*
 * Turns the kind of a start option into its id, its title and the action it stands for, and builds
 * the option list of one chooser. The DJs pass through assignableDJs first, then
 * StartChannelRequest::make appends them to the base options. The chosen option later yields its
 * action for the request's channel. A new option kind needs a case in each of the three switches,
 * whose fallbacks otherwise treat it as a file choice or show its bare label.
 */
#include "dj/host/start_channel_chooser.h"

#include <algorithm>

namespace velvane::dj {

using protocol::VelvaneAudioSource;

std::string_view text(StartChannelEntry entry) noexcept {
    return entry == StartChannelEntry::overview ? "overview" : "detail";
}

// The prefix keeps ids apart between tracks and DJs; the other kinds need no UUID because
// baseStartOptions adds each of them once.
std::string StartChannelOption::id() const {
    switch (kind) {
    case Kind::testTrack: return "testTrack-" + uuid.upperText();
    case Kind::assignDJ: return "assignDJ-" + uuid.upperText();
    case Kind::thisMacAudio: return "thisMacAudio";
    case Kind::syncCheck: return "syncCheck";
    case Kind::crowdQueue: return "crowdQueue";
    case Kind::chooseFile: return "chooseFile";
    }
    return "chooseFile";
}

std::string StartChannelOption::title() const {
    switch (kind) {
    case Kind::testTrack: return label;
    // The label is a picker label, so a DJ already on red reads "Assign a DJ · name · Red", which
    // shows that choosing it moves the DJ.
    case Kind::assignDJ: return "Assign a DJ · " + label;
    case Kind::thisMacAudio: return "This computer's audio";
    case Kind::syncCheck: return "Sync Check";
    case Kind::crowdQueue: return "Crowd Queue";
    case Kind::chooseFile: return "Choose file…";
    }
    return label;
}

StartChannelAction StartChannelOption::action(VelvaneChannel channel) const {
    switch (kind) {
    case Kind::testTrack: return StartChannelAction::start(channel, VelvaneAudioSource::testTrack(uuid));
    case Kind::assignDJ: return StartChannelAction::assignDJ(channel, uuid);
    case Kind::thisMacAudio: return StartChannelAction::start(channel, VelvaneAudioSource::system());
    case Kind::syncCheck: return StartChannelAction::start(channel, VelvaneAudioSource::syncCheck());
    case Kind::crowdQueue: return StartChannelAction::start(channel, VelvaneAudioSource::crowdQueue());
    // No source can be named yet, as the file is still to be picked; the action carries only the
    // channel.
    case Kind::chooseFile: return StartChannelAction::pickFileThenStart(channel);
    }
    return StartChannelAction::pickFileThenStart(channel);
}

// Always holds at least the four fixed options, even with no test tracks.
std::vector<StartChannelOption> baseStartOptions(const std::vector<TestTrackChoice>& testTracks) {
    using Kind = StartChannelOption::Kind;
    std::vector<StartChannelOption> options{StartChannelOption::of(Kind::thisMacAudio),
                                            StartChannelOption::of(Kind::syncCheck)};
    for (const auto& track : testTracks) options.push_back(StartChannelOption::testTrack(track.id, track.name));
    options.push_back(StartChannelOption::of(Kind::crowdQueue));
    options.push_back(StartChannelOption::of(Kind::chooseFile));
    return options;
}

// Takes the roster by value, so filtering and sorting leave the caller's list alone.
std::vector<RemoteDJInfo> assignableDJs(std::vector<RemoteDJInfo> roster, VelvaneChannel channel) {
    // True means remove. For green: a DJ on green goes, a DJ on red stays whatever its status, a
    // DJ without a channel stays if pending and goes if waiting, live or dropped.
    std::erase_if(roster, [&](const RemoteDJInfo& dj) {
        if (dj.channel) return *dj.channel == channel;
        return dj.status != DJLinkStatus::pending;
    });
    // Sorted after the filter, so keys are computed only for the DJs that remain.
    sortRemoteDJsByName(roster);
    return roster;
}

StartChannelRequest StartChannelRequest::make(VelvaneChannel channel, StartChannelEntry entry,
                                              const std::vector<TestTrackChoice>& testTracks,
                                              const std::vector<RemoteDJInfo>& djs) {
    StartChannelRequest request;
    request.channel = channel;
    request.entry = entry;
    request.options = baseStartOptions(testTracks);
    // Neither filters nor sorts: the caller's order is shown as it is. Two tracks and one DJ give
    // 4 + 2 + 1 = 7 options.
    for (const auto& dj : djs) request.options.push_back(StartChannelOption::assignDJ(dj.id, dj.pickerLabel()));
    // Judged by the DJs alone, since the options are never empty.
    request.showsAssignDJEmpty = djs.empty();
    return request;
}

}  // namespace velvane::dj
