#include "engine/party_session.h"

#include "engine/host_engine.h"
#include "engine/support_values.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velvane::engine {
namespace {

constexpr std::string_view kPartyNameKey = "velvane.partyName";
constexpr const char* kNotPublishedStatus = "Not visible on the network. Guests can still join with the code or QR code.";

double secondsBetween(platform::WallTime from, platform::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

protocol::VelvaneStreamConfig streamConfigFor(const ChannelsState& channels) {
    protocol::VelvaneStreamConfig config = protocol::defaultStreamConfig();
    const bool opus = channels.codec == protocol::VelvaneCodec::opus;
    config.codec = protocol::rawValue(channels.codec);
    if (opus) {
        const double bitrate = std::isfinite(channels.opusBitrate) ? channels.opusBitrate : 144000.0;
        config.bitrate = static_cast<std::uint32_t>(std::clamp(bitrate, 128000.0, 160000.0));
    } else {
        config.bitrate = 0;
    }
    config.fec = opus ? 1 : 0;
    config.multicastMask = 0;
    for (const auto& channel : channels.channels) {
        if (channel.multicast) config.multicastMask |= protocol::channelBit(channel.channel);
    }
    return config;
}

PartySession::PartySession(HostEngine& engine) : engine_(engine), main_(engine.mainQueue()), core_(makeCore()) {}

PartySession::~PartySession() {
    // The engine goes on the main queue; its core must not outlive it running.
    RUN_ON(main_);
    if (core_) {
        core_->setCallbacks({});
        if (core_->isRunning()) core_->stop();
    }
}

std::shared_ptr<network::HostNetworkCore> PartySession::makeCore() const {
    const auto& env = engine_.env_;
    return network::HostNetworkCore::create(network::HostNetworkEnvironment{
        engine_.queues_.network, engine_.queues_.send, env.hostClock, env.wallClock,
        env.dnsSd ? &env.mainQueue : nullptr, env.dnsSd});
}

void PartySession::startParty() {
    RUN_ON(main_);
    const auto& env = engine_.env_;
    const auto name = cleanedPartyName(engine_.state().party.draftPartyName, env.hostName);
    (void)env.defaults.set(kPartyNameKey, name);
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.draftPartyName = name;
        s.party.partyName = name;
        s.party.advertisedName = name;
    });
    engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.lastError.reset(); });
    if (engine_.state().party.isAdvertising || engine_.state().party.port > 0) teardownNetwork();
    wireNetwork();
    // Each party's core is new, so its kick cooldown is empty: a guest kicked at an earlier
    // party may join at once.
    publish_.reset();

    network::HostNetworkStartOptions options;
    options.name = name;
    options.port = 0;
    options.publish = env.dnsSd != nullptr;
    options.bindAddress = env.bindAddress;
    options.allowIPv6 = env.allowIPv6;
    // Before the core hears anyone: guests' Crowd Queue messages belong to this party.
    engine_.beginCrowdQueueParty();
    if (auto started = core_->start(options); !started) {
        const auto description = started.error().description();
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) {
            s.status.lastError = description;
            s.status.status = "Failed to listen: " + description;
        });
        engine_.edit(StateGroup::party, [](HostPublishedState& s) {
            s.party.partyPhase = HostPartyPhase::setup;
            s.party.partyStartedAt.reset();
        });
        engine_.shared().reactionsEnabled = false;
        // A core whose start failed cannot start again: the next start gets a fresh one.
        teardownNetwork();
        return;
    }

    resetPartyState();
    pushStreamConfig();
    engine_.edit(StateGroup::party, [](HostPublishedState& s) {
        s.party.partyPhase = HostPartyPhase::live;
        s.party.showSuperlatives = false;
    });
    if (engine_.state().party.mode == HostMode::click) setMode(HostMode::live);
    engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    engine_.dayLog("party start name=" + name + " session=" + core_->sessionID().upperText());
    engine_.edit(StateGroup::logs, [](HostPublishedState& s) { s.logs.connectionLog = {}; });
    engine_.appendConnectionLog(network::ConnectionLogStage::browse, "published party=\"" + name + "\"");
    engine_.refreshNetworkStatus();
}

void PartySession::resetPartyState() {
    RUN_ON(main_);
    auto& shared = engine_.shared();
    shared.reactionHub.reset();
    engine_.edit(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests.clear(); });
    shared.djHub.reset();
    engine_.edit(StateGroup::djs, [](HostPublishedState& s) { s.djs = {}; });
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.channelCaptions.clear(); });
    const auto now = engine_.env_.wallClock.now();
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.reactionSummary = {};
        s.party.channelBubbles.clear();
        s.party.peakListeners = 0;
        s.party.partyStartedAt = now;
        s.party.requestAcceptMask = 0;
        s.party.focusedChannel.reset();
        s.party.songRequests.clear();
    });
    shared.reactionsEnabled = true;
    shared.songRequests.reset();
    shared.setListenerCounts({});
    shared.setGuestBook(std::make_shared<const GuestAddressBook>());
    engine_.edit(StateGroup::logs, [](HostPublishedState& s) { s.logs.partyEvents.clear(); });
    engine_.roster_.resetForParty();
    lastListenSample_.reset();
    channelListenSeconds_.clear();
    guestListenSeconds_.clear();
}

void PartySession::newParty() {
    RUN_ON(main_);
    const auto& party = engine_.state().party;
    if (party.partyPhase == HostPartyPhase::live) {
        endParty();
    } else if (party.isAdvertising || party.port > 0) {
        teardownNetwork();
        engine_.edit(StateGroup::party, [](HostPublishedState& s) {
            s.party.isAdvertising = false;
            s.party.port = 0;
        });
    }
    engine_.edit(StateGroup::party, [](HostPublishedState& s) {
        s.party.focusedChannel.reset();
        s.party.showSuperlatives = false;
    });
    engine_.edit(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests.clear(); });
    engine_.edit(StateGroup::djs, [](HostPublishedState& s) {
        s.djs.pendingDJs.clear();
        s.djs.remoteDJs.clear();
    });
    engine_.stopAllChannels();
    engine_.stopMonitorPlayer();
    if (engine_.state().party.isPlaying) stopClick();
    const auto& env = engine_.env_;
    const auto stored = env.defaults.string(kPartyNameKey);
    const auto draft = stored ? cleanedPartyName(*stored, env.hostName) : defaultPartyName(env.hostName);
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.draftPartyName = draft;
        s.party.advertisedName = draft;
        s.party.partyPhase = HostPartyPhase::setup;
    });
    engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kSetupStatus; });
}

void PartySession::endParty() {
    RUN_ON(main_);
    if (engine_.state().party.partyPhase != HostPartyPhase::live) return;
    auto& shared = engine_.shared();
    shared.reactionsEnabled = false;
    engine_.accountListening(engine_.env_.wallClock.now());
    const double elapsed = partyElapsed();
    const auto& party = engine_.state().party;
    const auto name = party.advertisedName.empty() ? party.partyName : party.advertisedName;
    auto summary = buildSummary(name, elapsed);

    // Queued ahead of the core's stop, which sends what is queued before it closes the listener.
    tellDJsPartyEnded();
    shared.djHub.reset();
    engine_.edit(StateGroup::djs, [](HostPublishedState& s) { s.djs = {}; });
    engine_.stopAllChannels();
    engine_.endCrowdQueueParty();
    shared.songRequests.reset();
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.crowdQueueRunning = false;
        s.party.songRequests.clear();
        s.party.requestAcceptMask = 0;
        s.party.focusedChannel.reset();
        s.party.queueSnapshot =
            extras::makeCrowdQueueSnapshot(extras::CrowdQueueContents{}, s.party.queueLibraryCount > 0,
                                           s.party.queueSnapshot.folderName, std::nullopt, false);
        s.party.lastSummary = std::move(summary);
    });
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.syncCheckRunning = false; });
    engine_.publishCrowdQueueSnapshot();
    if (engine_.state().party.isPlaying) stopClick();
    engine_.stopMonitorPlayer();
    teardownNetwork();
    engine_.edit(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests.clear(); });
    shared.setListenerCounts({});
    shared.setGuestBook(std::make_shared<const GuestAddressBook>());
    engine_.edit(StateGroup::party, [](HostPublishedState& s) {
        s.party.channelBubbles.clear();
        s.party.reactionSummary = {};
        s.party.showSuperlatives = false;
        s.party.isAdvertising = false;
        s.party.port = 0;
    });
    engine_.dayLog("party end name=" + name + " duration_s=" + std::to_string(std::llround(elapsed)) +
                   " peak=" + std::to_string(engine_.state().party.peakListeners));
}

void PartySession::tellDJsPartyEnded() {
    RUN_ON(main_);
    auto djs = engine_.shared().djHub.roster();
    dj::sortRemoteDJsByName(djs);
    const auto config = core_->streamConfig();
    // Queued on the network queue ahead of the core's stop, which waits for that queue.
    for (const auto& seat : djs) {
        core_->sendToGuest(protocol::VelvaneMessage::DJDecision{
                               seat.id, protocol::rawValue(protocol::DJDecisionStatus::seatEnded),
                               protocol::channelByte(seat.channel),
                               protocol::rawValue(protocol::DJDecisionReason::partyEnded), config},
                           seat.id);
    }
}

void PartySession::teardownNetwork() {
    RUN_ON(main_);
    if (core_) {
        core_->setCallbacks({});
        if (core_->isRunning()) core_->stop();
    }
    core_ = makeCore();
    engine_.shared().setCore(nullptr);
    networkWired_ = false;
}

void PartySession::wireNetwork() {
    RUN_ON(main_);
    if (networkWired_) return;
    networkWired_ = true;
    core_->setCallbacks(engine_.makeNetworkCallbacks());
    engine_.shared().setCore(core_);
}

void PartySession::pushStreamConfig() {
    RUN_ON(main_);
    core_->updateStreamConfig(streamConfigFor(engine_.state().channels));
}

void PartySession::setMode(HostMode mode) {
    RUN_ON(main_);
    if (engine_.state().party.mode == mode) return;
    if (mode == HostMode::live) {
        stopClick();
    } else {
        engine_.stopAllChannels();
        engine_.stopMonitorPlayer();
    }
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.mode = mode; });
    if (mode == HostMode::live) {
        engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kLiveModeStatus; });
    } else if (engine_.state().party.isAdvertising) {
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    }
}

// The click's epoch and schedule belong to the click mode.
void PartySession::stopClick() { engine_.stopClick(); }

std::string PartySession::advertisingStatus() const {
    RUN_ON(main_);
    const auto& party = engine_.state().party;
    const auto name = party.advertisedName.empty() ? party.partyName : party.advertisedName;
    if (!engine_.env_.dnsSd) return kNotPublishedStatus;
    if (publish_) {
        switch (publish_->state) {
        case network::PublishState::published: return "Advertising as " + publish_->name;
        case network::PublishState::notPublished:
        case network::PublishState::unavailable:
            return publish_->problem.empty() ? std::string(kNotPublishedStatus) : publish_->problem;
        case network::PublishState::idle:
        case network::PublishState::browsing:
        case network::PublishState::registering: break;
        }
    }
    return "Publishing " + name + " on the network\u2026";
}

void PartySession::handleListen(std::uint16_t port) {
    RUN_ON(main_);
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.port = port;
        s.party.isAdvertising = true;
    });
    const bool live = engine_.state().party.partyPhase == HostPartyPhase::live;
    engine_.edit(StateGroup::status, [&](HostPublishedState& s) {
        if (live) s.status.status = advertisingStatus();
        s.status.lastError.reset();
    });
}

void PartySession::handleAdvertisedName(const std::string& name) {
    RUN_ON(main_);
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.advertisedName = name; });
    if (engine_.state().party.partyPhase == HostPartyPhase::live) {
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    }
}

void PartySession::handlePublishStatus(const network::PublishStatus& status) {
    RUN_ON(main_);
    publish_ = status;
    if (status.advertising()) {
        engine_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.advertisedName = status.name; });
    }
    if (engine_.state().party.partyPhase == HostPartyPhase::live) {
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    }
}

void PartySession::accountListening(platform::WallTime until) {
    RUN_ON(main_);
    if (engine_.state().party.partyPhase != HostPartyPhase::live) return;
    if (lastListenSample_) {
        const double seconds = secondsBetween(*lastListenSample_, until);
        if (seconds > 0) {
            for (const auto& guest : engine_.state().guests.guests) {
                if (!guest.channel) continue;
                channelListenSeconds_[*guest.channel] += seconds;
                guestListenSeconds_[guest.id] += seconds;
            }
        }
    }
    lastListenSample_ = until;
}

PartyListeningRecap PartySession::listeningRecap() const {
    RUN_ON(main_);
    const auto recap = engine_.shared_->reactionHub.recap();
    PartyListeningRecap out;
    std::int64_t best = 0;
    for (const auto& emoji : recap.firstSeen) {
        auto it = recap.perEmoji.find(emoji);
        if (it != recap.perEmoji.end() && it->second > best) {
            best = it->second;
            out.favoriteEmoji = emoji;
        }
    }
    const protocol::Uuid* top = nullptr;
    for (const auto& entry : recap.perGuest) {
        if (!isPositiveTally(entry)) continue;
        if (!top || entry.second > out.topReactorCount) {
            top = &entry.first;
            out.topReactorCount = entry.second;
        }
    }
    if (top) {
        const auto& names = engine_.roster_.guestNamesByID();
        auto it = names.find(*top);
        out.topReactorName = it != names.end() ? it->second : guestDisplayName("", *top);
    }
    out.mostPopularChannel = mostPopularChannel(channelListenSeconds_);
    for (const auto& [id, seconds] : guestListenSeconds_) out.totalListening += seconds;
    return out;
}

HostPartySummary PartySession::buildSummary(const std::string& name, double elapsed) const {
    RUN_ON(main_);
    const auto recap = engine_.shared_->reactionHub.recap();
    HostPartySummary summary;
    summary.partyName = name;
    summary.duration = elapsed;
    summary.peakListeners = engine_.state().party.peakListeners;
    for (const auto& entry : recap.perEmoji) {
        if (isPositiveTally(entry)) summary.topReactions.push_back({entry.first, entry.second});
    }
    std::stable_sort(summary.topReactions.begin(), summary.topReactions.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    if (summary.topReactions.size() > 5) summary.topReactions.resize(5);
    summary.totalReactions = engine_.shared_->reactionHub.lifetimeTotal();
    const auto listening = listeningRecap();
    summary.favoriteEmoji = listening.favoriteEmoji;
    summary.mostPopularChannel = listening.mostPopularChannel;
    summary.topReactorName = listening.topReactorName;
    summary.topReactorCount = listening.topReactorCount;
    summary.totalListening = listening.totalListening;
    return summary;
}

double PartySession::partyElapsed() const {
    RUN_ON(main_);
    const auto& started = engine_.state().party.partyStartedAt;
    return started ? std::max(0.0, secondsBetween(*started, engine_.env_.wallClock.now())) : 0.0;
}

}  // namespace velvane::engine
