/*
 * Runs a party's life on the main queue: it starts the network core, resets what the last party
 * left, ends the party with a summary and goes back to setup. Results go out as edits of the
 * published state, and the other areas join in through hooks run at fixed points, so the order of
 * the steps is part of the contract. A core serves one start: teardown stops it and puts an
 * unwired one in its place. The core's events come back as posted handler calls that update the
 * port, name, status and discovery. Listening seconds gather during the party and are read when
 * the recap is built.
 */
#include "engine/party_session.h"

#include "dj/host/host_dj_seats.h"
#include "engine/engine_core.h"
#include "engine/guest_roster.h"
#include "engine/host_seats.h"
#include "engine/reaction_intake.h"
#include "engine/support_values.h"
#include "extras/crowd_queue_snapshot.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace velvane::engine {
namespace {

// startParty saves the cleaned name under this key and newParty reads it back, so a changed key
// loses the names already stored.
constexpr std::string_view kPartyNameKey = "velvane.partyName";
constexpr const char* kNotPublishedStatus = "Not visible on the network. Guests can still join with the code or QR code.";

// Signed: negative when the wall clock was set back between the two times. accountListening skips
// such a span and partyElapsed raises it to 0.
double secondsBetween(platform::WallTime from, platform::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// Builds the whole config from the channels' state, starting from the protocol's defaults. Codecs
// other than Opus carry bitrate 0 and no FEC.
protocol::VelvaneStreamConfig streamConfigFor(const ChannelsState& channels) {
    protocol::VelvaneStreamConfig config = protocol::defaultStreamConfig();
    const bool opus = channels.codec == protocol::VelvaneCodec::opus;
    config.codec = protocol::rawValue(channels.codec);
    if (opus) {
        // The finite check must come first: clamp lets NaN through, and casting NaN to an integer
        // is undefined. NaN or infinity gives 144000, while 200000 is clamped to 160000 and 96000
        // raised to 128000.
        const double bitrate = std::isfinite(channels.opusBitrate) ? channels.opusBitrate : 144000.0;
        config.bitrate = static_cast<std::uint32_t>(std::clamp(bitrate, 128000.0, 160000.0));
    } else {
        config.bitrate = 0;
    }
    config.fec = opus ? 1 : 0;
    // Cleared first so that the mask holds exactly the channels marked multicast, one bit each,
    // and nothing from the defaults.
    config.multicastMask = 0;
    for (const auto& channel : channels.channels) {
        if (channel.multicast) config.multicastMask |= protocol::channelBit(channel.channel);
    }
    return config;
}

// makeCore() reads core_, so core_ has to be declared before network_ in the class. The first core
// is only created here; startParty wires and starts it.
PartySession::PartySession(EngineCore& core, GuestRoster& roster, dj::HostDJSeats& djSeats,
                           const ReactionIntake& reactions, const NetworkWiring& wiring)
    : core_(core),
      roster_(roster),
      djSeats_(djSeats),
      reactions_(reactions),
      wiring_(wiring),
      main_(core.mainQueue()),
      network_(makeCore()) {}

PartySession::~PartySession() {
    // The engine goes on the main queue; its core must not outlive it running.
    RUN_ON(main_);
    // Same order as teardownNetwork: the callbacks go first, so the stop is not reported to areas
    // that are going away too.
    if (network_) {
        network_->setCallbacks({});
        if (network_->isRunning()) network_->stop();
    }
}

// Keeps a bare pointer and does not look for duplicates: the hook object must live as long as the
// session may run hooks, and should register once.
void PartySession::addHooks(PartyHooks& hooks) {
    RUN_ON(main_);
    hooks_.push_back(&hooks);
}

// Makes a core on the engine's queues and clocks, neither wired nor started. The main queue is
// passed for publishing only when there is a DNS-SD publisher.
std::shared_ptr<network::HostNetworkCore> PartySession::makeCore() const {
    const auto& env = core_.environment();
    return network::HostNetworkCore::create(network::HostNetworkEnvironment{
        core_.queues().network, core_.queues().send, env.hostClock, env.wallClock,
        env.dnsSd ? &env.mainQueue : nullptr, env.dnsSd, &core_.queues().audio});
}

// Goes live with the draft name. The core is wired before it starts, so its first events find
// their handlers, and the party's state is reset only once the start has succeeded. On failure the
// phase goes back to setup and a fresh core is left for the next try.
void PartySession::startParty() {
    RUN_ON(main_);
    const auto& env = core_.environment();
    const auto name = cleanedPartyName(core_.state().party.draftPartyName, env.hostName);
    (void)env.defaults.set(kPartyNameKey, name);
    // All three names begin equal; the advertised one may change later, when the core or the
    // publisher reports the name really in use.
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.draftPartyName = name;
        s.party.partyName = name;
        s.party.advertisedName = name;
    });
    core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.lastError.reset(); });
    // Either sign of an earlier listener means that the core has been used, so it is replaced.
    // Otherwise the unused core from the constructor or the last teardown serves.
    if (core_.state().party.isAdvertising || core_.state().party.port > 0) teardownNetwork();
    wireNetwork();
    // Each party's core is new, so its kick cooldown is empty: a guest kicked at an earlier
    // party may join at once.
    publish_.reset();

    network::HostNetworkStartOptions options;
    options.name = name;
    // Port 0 lets the system pick a free port; the real one arrives in handleListen.
    options.port = 0;
    options.publish = env.dnsSd != nullptr;
    options.bindAddress = env.bindAddress;
    options.allowIPv6 = env.allowIPv6;
    // Before the core hears anyone: guests' Crowd Queue messages belong to this party.
    runHooks(&PartyHooks::partyOpening);
    if (auto started = network_->start(options); !started) {
        const auto description = started.error().description();
        core_.edit(StateGroup::status, [&](HostPublishedState& s) {
            s.status.lastError = description;
            s.status.status = "Failed to listen: " + description;
        });
        core_.edit(StateGroup::party, [](HostPublishedState& s) {
            s.party.partyPhase = HostPartyPhase::setup;
            s.party.partyStartedAt.reset();
        });
        core_.shared().reactionsEnabled = false;
        // A core whose start failed cannot start again: the next start gets a fresh one.
        teardownNetwork();
        // Runs after the phase went back to setup, so discovery describes the service and not a
        // live party.
        refreshDiscovery();
        return;
    }

    // The core is already listening, but its guest snapshots are posted to this queue and run
    // after this turn, so the clearing here cannot wipe the new party's guests.
    resetPartyState();
    // A replaced core has not been given the current codec, bitrate and multicast mask, so they
    // are pushed at each start.
    pushStreamConfig();
    core_.edit(StateGroup::party, [](HostPublishedState& s) {
        s.party.partyPhase = HostPartyPhase::live;
        s.party.showSuperlatives = false;
    });
    // The reset has emptied resumeOnLive_, so this switch restarts no channel that a click test
    // stopped before the party.
    if (core_.state().party.mode == HostMode::click) setMode(HostMode::live);
    // Replaces the live-mode text setMode may have left. With publish_ cleared above, a host with
    // DNS-SD reads "Publishing …" until the first publish report.
    core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    core_.dayLog("party start name=" + name + " session=" + network_->sessionID().upperText());
    core_.edit(StateGroup::logs, [](HostPublishedState& s) { s.logs.connectionLog = {}; });
    core_.appendConnectionLog(network::ConnectionLogStage::browse, "published party=\"" + name + "\"");
    runHooks(&PartyHooks::partyStarted);
    refreshDiscovery();
}

// Clears what the last party left in the published state, the shared copies and this session's own
// tallies. The partyStarting hooks run first, while the old guests and seats can still be read.
void PartySession::resetPartyState() {
    RUN_ON(main_);
    auto& shared = core_.shared();
    runHooks(&PartyHooks::partyStarting);
    core_.edit(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests.clear(); });
    djSeats_.reset();
    core_.edit(StateGroup::djs, [](HostPublishedState& s) { s.djs = {}; });
    core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.channelCaptions.clear(); });
    const auto now = core_.environment().wallClock.now();
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.reactionSummary = {};
        s.party.channelBubbles.clear();
        s.party.peakListeners = 0;
        s.party.partyStartedAt = now;
        s.party.requestAcceptMask = 0;
        s.party.focusedChannel.reset();
        s.party.songRequests.clear();
    });
    shared.reactionsEnabled = true;
    shared.setListenerCounts({});
    shared.setGuestBook(std::make_shared<const GuestAddressBook>());
    core_.edit(StateGroup::logs, [](HostPublishedState& s) { s.logs.partyEvents.clear(); });
    roster_.resetForParty();
    resumeOnLive_.clear();
    // Without a sample, the next accountListening only sets its starting point, so the time
    // between two parties is credited to nobody.
    lastListenSample_.reset();
    channelListenSeconds_.clear();
    guestListenSeconds_.clear();
}

// Returns to setup from any phase, ending a live party first. The last summary is left in place,
// so it can still be shown.
void PartySession::newParty() {
    RUN_ON(main_);
    const auto& party = core_.state().party;
    if (party.partyPhase == HostPartyPhase::live) {
        endParty();
    } else if (party.isAdvertising || party.port > 0) {
        teardownNetwork();
        core_.edit(StateGroup::party, [](HostPublishedState& s) {
            s.party.isAdvertising = false;
            s.party.port = 0;
        });
    }
    core_.edit(StateGroup::party, [](HostPublishedState& s) {
        s.party.focusedChannel.reset();
        s.party.showSuperlatives = false;
    });
    core_.edit(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests.clear(); });
    core_.edit(StateGroup::djs, [](HostPublishedState& s) {
        s.djs.pendingDJs.clear();
        s.djs.remoteDJs.clear();
    });
    // After a live party the hooks have already had partyEnd from endParty, so each must cope with
    // being told to stop twice.
    runHooks(&PartyHooks::soundStopping, SoundStop::newParty);
    const auto& env = core_.environment();
    const auto stored = env.defaults.string(kPartyNameKey);
    // The name of the last started party wins; a draft typed since then is dropped. With nothing
    // stored, the default made from the host name is used.
    const auto draft = stored ? cleanedPartyName(*stored, env.hostName) : defaultPartyName(env.hostName);
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.draftPartyName = draft;
        s.party.advertisedName = draft;
        s.party.partyPhase = HostPartyPhase::setup;
    });
    core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kSetupStatus; });
    refreshDiscovery();
}

// Winds a live party down and does nothing in another phase. Figures are taken first, then the DJs
// are told, the sounds stopped and the network torn down; each step uses what a later one removes.
void PartySession::endParty() {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    auto& shared = core_.shared();
    shared.reactionsEnabled = false;
    // Credits the time since the last sample while the guests are still listed; the summary below
    // reads these totals.
    accountListening(core_.environment().wallClock.now());
    const double elapsed = partyElapsed();
    const auto& party = core_.state().party;
    const auto name = party.advertisedName.empty() ? party.partyName : party.advertisedName;
    // Built before the hooks and clears below, while the guest names, reaction totals and peak are
    // still this party's.
    auto summary = buildSummary(name, elapsed);

    // Queued ahead of the core's stop, which sends what is queued before it closes the listener.
    tellDJsPartyEnded();
    // Otherwise a later return to live mode would restart channels of the party that ended.
    resumeOnLive_.clear();
    core_.edit(StateGroup::djs, [](HostPublishedState& s) { s.djs = {}; });
    // The channels' stops name the DJs that held them, so the seats go after.
    runHooks(&PartyHooks::soundStopping, SoundStop::partyEnd);
    djSeats_.reset();
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.crowdQueueRunning = false;
        s.party.songRequests.clear();
        s.party.requestAcceptMask = 0;
        s.party.focusedChannel.reset();
        // An empty queue that still keeps the folder name and whether the library has tracks,
        // since the library outlasts the party.
        s.party.queueSnapshot =
            extras::makeCrowdQueueSnapshot(extras::CrowdQueueContents{}, s.party.queueLibraryCount > 0,
                                           s.party.queueSnapshot.folderName, std::nullopt, false);
        s.party.lastSummary = std::move(summary);
    });
    core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.syncCheckRunning = false; });
    // The core still runs here, so this is the last point at which a hook can send to guests.
    runHooks(&PartyHooks::partyEnding);
    teardownNetwork();
    core_.edit(StateGroup::guests, [](HostPublishedState& s) { s.guests.guests.clear(); });
    shared.setListenerCounts({});
    shared.setGuestBook(std::make_shared<const GuestAddressBook>());
    core_.edit(StateGroup::party, [](HostPublishedState& s) {
        s.party.channelBubbles.clear();
        s.party.reactionSummary = {};
        s.party.showSuperlatives = false;
        s.party.isAdvertising = false;
        s.party.port = 0;
    });
    // The peak is still readable because only the next party's reset zeroes it. The duration is
    // the one taken for the summary, so both agree.
    core_.dayLog("party end name=" + name + " duration_s=" + std::to_string(std::llround(elapsed)) +
                   " peak=" + std::to_string(core_.state().party.peakListeners));
}

// Sends every seated DJ a seatEnded decision with the reason partyEnded. It reads the roster from
// djSeats_, so it must run before the seats are reset. Sorting by name fixes the order of the log
// lines and sends.
void PartySession::tellDJsPartyEnded() {
    RUN_ON(main_);
    auto djs = djSeats_.roster();
    dj::sortRemoteDJsByName(djs);
    const auto config = network_->streamConfig();
    // Queued on the network queue ahead of the core's stop, which waits for that queue.
    for (const auto& seat : djs) {
        // A DJ without a channel still gets the message, but has no seat end to log.
        if (seat.channel) {
            core_.dayLog(djSeatLine("end", seat, *seat.channel, protocol::text(protocol::DJDecisionReason::partyEnded)));
        }
        network_->sendToGuest(protocol::VelvaneMessage::DJDecision{
                               seat.id, protocol::rawValue(protocol::DJDecisionStatus::seatEnded),
                               protocol::channelByte(seat.channel),
                               protocol::rawValue(protocol::DJDecisionReason::partyEnded), config},
                           seat.id);
    }
}

// Stops the core and leaves a fresh one in network_, which startParty and pushStreamConfig use
// without a null check. The shared core stays null until wireNetwork, so other queues do not meet
// an unwired one.
void PartySession::teardownNetwork() {
    RUN_ON(main_);
    if (network_) {
        network_->setCallbacks({});
        if (network_->isRunning()) network_->stop();
    }
    network_ = makeCore();
    core_.shared().setCore(nullptr);
    networkWired_ = false;
}

// Repeat calls do nothing until a teardown clears the flag. The callbacks hold the core weakly, so
// storing them in that same core makes no ownership cycle.
void PartySession::wireNetwork() {
    RUN_ON(main_);
    if (networkWired_) return;
    networkWired_ = true;
    network_->setCallbacks(wiring_.callbacksFor(network_));
    core_.shared().setCore(network_);
}

void PartySession::pushStreamConfig() {
    RUN_ON(main_);
    network_->updateStreamConfig(streamConfigFor(core_.state().channels));
}

// Switches between live and click mode; asking for the current mode runs no hooks. The stopping
// hooks run before the mode changes and the resuming ones after it. Example: red and blue stream,
// click mode remembers both, and the return to live hands {red, blue} to liveModeStarted and
// leaves the set empty.
void PartySession::setMode(HostMode mode) {
    RUN_ON(main_);
    if (core_.state().party.mode == mode) return;
    if (mode == HostMode::live) {
        runHooks(&PartyHooks::liveModeStarting);
    } else {
        // Collected before the hooks below stop the channels; afterwards isStreaming could no
        // longer tell which ones to resume.
        resumeOnLive_.clear();
        for (const auto& channel : core_.state().channels.channels) {
            if (channel.isStreaming) resumeOnLive_.insert(channel.channel);
        }
        runHooks(&PartyHooks::soundStopping, SoundStop::clickTest);
    }
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.mode = mode; });
    if (mode == HostMode::live) {
        core_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kLiveModeStatus; });
        // What the click test stopped plays again.
        runHooks(&PartyHooks::liveModeStarted, std::exchange(resumeOnLive_, {}));
    } else if (core_.state().party.isAdvertising) {
        core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    }
}

// Picks the text in order: no publisher at all, then the last publish report, then "Publishing …"
// while there is no outcome.
std::string PartySession::advertisingStatus() const {
    RUN_ON(main_);
    const auto& party = core_.state().party;
    const auto name = party.advertisedName.empty() ? party.partyName : party.advertisedName;
    if (!core_.environment().dnsSd) return kNotPublishedStatus;
    if (publish_) {
        switch (publish_->state) {
        case network::PublishState::published: return "Advertising as " + publish_->name;
        case network::PublishState::notPublished:
        case network::PublishState::unavailable:
            return publish_->problem.empty() ? std::string(kNotPublishedStatus) : publish_->problem;
        // These leave the switch for the "Publishing" text below, the same as having no report
        // yet.
        case network::PublishState::idle:
        case network::PublishState::browsing:
        case network::PublishState::registering: break;
        }
    }
    return "Publishing " + name + " on the network\u2026";
}

// Derives the discovery line from the phase, the publisher and the last publish report. Outside a
// live party with an answering service it stays at the default value.
void PartySession::refreshDiscovery() {
    RUN_ON(main_);
    auto* const dnsSd = core_.environment().dnsSd;
    DiscoveryStatus discovery;
    if (core_.state().party.partyPhase == HostPartyPhase::live) {
        discovery.text = advertisingStatus();
        discovery.state = DiscoveryState::publishing;
        if (!dnsSd) {
            discovery.state = DiscoveryState::notVisible;
        } else if (publish_) {
            // Must sort the states as advertisingStatus does, or the state and its text would
            // disagree.
            switch (publish_->state) {
                case network::PublishState::published: discovery.state = DiscoveryState::advertising; break;
                case network::PublishState::notPublished:
                case network::PublishState::unavailable: discovery.state = DiscoveryState::notVisible; break;
                case network::PublishState::idle:
                case network::PublishState::browsing:
                case network::PublishState::registering: break;
            }
        }
    } else if (!dnsSd) {
        discovery = {DiscoveryState::notVisible, kNotPublishedStatus};
    } else if (!dnsSd->answers()) {
        discovery = {DiscoveryState::notVisible, network::noDnsSdServiceText()};
    }
    // Publishes only a real change, so frequent calls cause no needless state edits.
    if (core_.state().status.discovery == discovery) return;
    core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.discovery = std::move(discovery); });
}

// The listener is up. The port and flag set here also tell startParty and newParty that the core
// has been used.
void PartySession::handleListen(std::uint16_t port) {
    RUN_ON(main_);
    core_.edit(StateGroup::party, [&](HostPublishedState& s) {
        s.party.port = port;
        s.party.isAdvertising = true;
    });
    const bool live = core_.state().party.partyPhase == HostPartyPhase::live;
    core_.edit(StateGroup::status, [&](HostPublishedState& s) {
        // Outside a live party the status keeps its own text, such as the setup line.
        if (live) s.status.status = advertisingStatus();
        s.status.lastError.reset();
    });
    refreshDiscovery();
}

// Takes the name the core reports, which the status, summary and day log prefer over partyName.
void PartySession::handleAdvertisedName(const std::string& name) {
    RUN_ON(main_);
    core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.advertisedName = name; });
    if (core_.state().party.partyPhase == HostPartyPhase::live) {
        core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    }
    refreshDiscovery();
}

// Only the texts change; the phase and the core stay as they are.
void PartySession::handleNetworkError(const platform::Error& error) {
    RUN_ON(main_);
    core_.edit(StateGroup::status, [&](HostPublishedState& s) {
        s.status.lastError = error.message;
        s.status.status = "Failed to listen: " + error.message;
    });
}

void PartySession::handlePublishStatus(const network::PublishStatus& status) {
    RUN_ON(main_);
    // Stored first, because advertisingStatus and refreshDiscovery below both read it.
    publish_ = status;
    // Only a report that is advertising may set the name, so a failed publish keeps the last good
    // one.
    if (status.advertising()) {
        core_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.advertisedName = status.name; });
    }
    if (core_.state().party.partyPhase == HostPartyPhase::live) {
        core_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.status = advertisingStatus(); });
    }
    refreshDiscovery();
}

// Credits the time since the last sample to each guest's present channel, so it must run before a
// change of the guest list is applied. Example: 5 s with three guests on red and one on no channel
// adds 15 s to red and 5 s to each of the three.
void PartySession::accountListening(platform::WallTime until) {
    RUN_ON(main_);
    if (core_.state().party.partyPhase != HostPartyPhase::live) return;
    if (lastListenSample_) {
        const double seconds = secondsBetween(*lastListenSample_, until);
        // A clock set back gives a negative span, which is skipped; the sample still moves below,
        // so counting goes on from the new time.
        if (seconds > 0) {
            for (const auto& guest : core_.state().guests.guests) {
                if (!guest.channel) continue;
                channelListenSeconds_[*guest.channel] += seconds;
                guestListenSeconds_[guest.id] += seconds;
            }
        }
    }
    lastListenSample_ = until;
}

// Works out the favourites from the reaction totals and the listening seconds. recap and top point
// into totals, so that local must stay in scope to the end.
PartyListeningRecap PartySession::listeningRecap() const {
    RUN_ON(main_);
    const auto totals = reactions_.totals();
    const auto& recap = totals->recap;
    PartyListeningRecap out;
    std::int64_t best = 0;
    // Walks the emoji in order of first use and replaces only on a larger count, so a tie goes to
    // the earlier one: counts 3, 5, 5 pick the second. With no positive count there is no
    // favourite.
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
        const auto& names = roster_.guestNamesByID();
        auto it = names.find(*top);
        // A guest the roster has no name for gets a display name made from its id.
        out.topReactorName = it != names.end() ? it->second : guestDisplayName("", *top);
    }
    out.mostPopularChannel = mostPopularChannel(channelListenSeconds_);
    // Guest seconds added up, not party time: two guests for 10 minutes each make 1200.
    for (const auto& [id, seconds] : guestListenSeconds_) out.totalListening += seconds;
    return out;
}

// Takes the tallies as they stand, so accountListening must have run first for the last stretch to
// count.
HostPartySummary PartySession::buildSummary(const std::string& name, double elapsed) const {
    RUN_ON(main_);
    const auto totals = reactions_.totals();
    const auto& recap = totals->recap;
    HostPartySummary summary;
    summary.partyName = name;
    summary.duration = elapsed;
    summary.peakListeners = core_.state().party.peakListeners;
    for (const auto& entry : recap.perEmoji) {
        if (isPositiveTally(entry)) summary.topReactions.push_back({entry.first, entry.second});
    }
    // Stable, so equal counts keep the order of perEmoji. favoriteEmoji settles ties by first use
    // instead, so it may differ from the first row here.
    std::stable_sort(summary.topReactions.begin(), summary.topReactions.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    // Cut after sorting, so the five largest stay. The total below comes from the reaction totals
    // and not from these rows.
    if (summary.topReactions.size() > 5) summary.topReactions.resize(5);
    summary.totalReactions = totals->lifetimeTotal;
    const auto listening = listeningRecap();
    summary.favoriteEmoji = listening.favoriteEmoji;
    summary.mostPopularChannel = listening.mostPopularChannel;
    summary.topReactorName = listening.topReactorName;
    summary.topReactorCount = listening.topReactorCount;
    summary.totalListening = listening.totalListening;
    return summary;
}

// Seconds since the party started, or 0 without a start time or when the clock now reads earlier
// than the start. From 20:00 to 21:30 gives 5400.
double PartySession::partyElapsed() const {
    RUN_ON(main_);
    const auto& started = core_.state().party.partyStartedAt;
    return started ? std::max(0.0, secondsBetween(*started, core_.environment().wallClock.now())) : 0.0;
}

}  // namespace velvane::engine
