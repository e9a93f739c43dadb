/*
 * Turns the main queue's state into what others read: copies under a lock for other queues, calls
 * to observers, and values derived from the state, such as a channel's file or the join code. An
 * edit ends in changed(), which first refreshes the shared cell if the named group feeds it, then
 * tells the observers. Readers off the main queue go through the cell, whose mutex guards both the
 * party values and the list of DJs. The derived values are computed on each call and stored
 * nowhere.
 */
#include "engine/published_state.h"

#include "network/join_code.h"

#include <algorithm>

namespace velvane::engine {

std::string_view rawValue(HostPartyPhase phase) noexcept {
    switch (phase) {
    case HostPartyPhase::setup: return "setup";
    case HostPartyPhase::live: return "live";
    case HostPartyPhase::ended: return "ended";
    }
    return "setup";
}

// Compares with rawValue's own texts, so the two directions cannot drift apart. The match is
// exact: "live" is found, "Live" gives none.
std::optional<HostPartyPhase> partyPhaseFromRaw(std::string_view text) noexcept {
    for (auto phase : {HostPartyPhase::setup, HostPartyPhase::live, HostPartyPhase::ended}) {
        if (rawValue(phase) == text) return phase;
    }
    return std::nullopt;
}

SharedPartyValues SharedPartyCell::get() const {
    platform::MutexLock lock(mutex_);
    return values_;
}

void SharedPartyCell::set(SharedPartyValues values) {
    platform::MutexLock lock(mutex_);
    values_ = std::move(values);
}

bool SharedPartyCell::listsDJ(const protocol::Uuid& dj) const {
    platform::MutexLock lock(mutex_);
    return std::binary_search(listedDJs_.begin(), listedDJs_.end(), dj);
}

void SharedPartyCell::setListedDJs(std::vector<protocol::Uuid> djs) {
    // Sorted before the lock is taken, so readers wait only for the move; listsDJ's binary search
    // relies on this order.
    std::sort(djs.begin(), djs.end());
    platform::MutexLock lock(mutex_);
    listedDJs_ = std::move(djs);
}

std::array<ChannelState, 3> initialChannels() {
    std::array<ChannelState, 3> channels;
    // A default ChannelState says red, so each entry must be given its own channel. The raw value
    // is the index and has to stay within 0 to 2.
    for (auto channel : protocol::kAllChannels) channels[protocol::rawValue(channel)].channel = channel;
    return channels;
}

protocol::VelvaneAudioSource frameSource(const ChannelState& channel) noexcept {
    if (channel.source == protocol::VelvaneAudioSource::chosenFile()) {
        return protocol::VelvaneAudioSource::chosenFileOf(channel.channel);
    }
    return channel.source;
}

std::optional<std::filesystem::path> channelFile(const ChannelState& channel, const PartyState& party) {
    return channel.file ? channel.file : party.chosenFileURL;
}

std::string channelFileTitle(const ChannelState& channel, const PartyState& party) {
    // Tests the file, not the title, so path and title come from the same place: a channel with
    // its own file and an empty title shows the empty title.
    return channel.file ? channel.fileTitle : party.chosenFileTitle;
}

namespace {

// The listening port and the address a join code or QR text is made of, when both are known.
template <class Make>
std::optional<std::string> joinText(const HostPublishedState& state, Make make) {
    const auto port = state.party.port;
    const auto& address = state.status.networkStatus.localIPv4;
    // Checked before the cast to 16 bits, which would turn 65537 into port 1. Port 0, the state's
    // initial value, gives none.
    if (port <= 0 || port > 65535 || !address) return std::nullopt;
    return make(*address, static_cast<std::uint16_t>(port));
}

}  // namespace

std::optional<std::string> joinCode(const HostPublishedState& state) {
    return joinText(state, [](std::string_view address, std::uint16_t port) { return network::joinCode(address, port); });
}

std::optional<std::string> joinPayload(const HostPublishedState& state) {
    return joinText(state,
                    [](std::string_view address, std::uint16_t port) { return network::joinPayload(address, port); });
}

namespace {

SharedPartyValues sharedCopy(const HostPublishedState& state) {
    // Filled by position, so the order must follow the fields of SharedPartyValues.
    return SharedPartyValues{state.party.partyPhase == HostPartyPhase::live, state.channels.channels,
                             state.channels.channelCaptions,  state.party.queueSnapshot,
                             state.party.requestAcceptMask,   state.channels.bufferDelayMs};
}

}  // namespace

PublishedState::PublishedState(platform::TaskQueue& mainQueue, std::shared_ptr<SharedPartyCell> cell)
    : main_(mainQueue), cell_(std::move(cell)) {
    // Lets shared() return this state's values even before the first edit.
    cell_->set(sharedCopy(state_));
}

void PublishedState::addObserver(EngineStateObserver* observer) {
    RUN_ON(main_);
    // Adding an observer twice still gives one call per change.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void PublishedState::removeObserver(EngineStateObserver* observer) {
    RUN_ON(main_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void PublishedState::changed(StateGroup group) {
    RUN_ON(main_);
    // The group named decides, not what the edit touched: a channel value changed under another
    // group would leave the cell stale.
    if (group == StateGroup::party || group == StateGroup::channels) {
        cell_->set(sharedCopy(state_));
    } else if (group == StateGroup::djs) {
        std::vector<protocol::Uuid> listed;
        for (const auto* list : {&state_.djs.pendingDJs, &state_.djs.remoteDJs}) {
            for (const auto& dj : *list) listed.push_back(dj.id);
        }
        cell_->setListedDJs(std::move(listed));
    }
    // A copy, so an observer may remove itself.
    const auto observers = observers_;
    // Runs after the cell is refreshed, so work an observer starts on another queue reads the new
    // values.
    for (auto* observer : observers) observer->stateChanged(group);
}

}  // namespace velvane::engine
