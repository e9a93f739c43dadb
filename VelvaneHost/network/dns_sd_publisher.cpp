/*
 * Picks a free service name by browsing for a short window, asks the daemon to register it, and
 * turns the answers into a status for the host user. Control runs from beginBonjour through a
 * delayed finishBrowseAndPublish to publishBonjour, whose answer arrives later as onPublished or
 * onPublishFailed; a refusal can lead back to publishBonjour with another candidate. The
 * generation counter tells delayed work whether it still applies, and the unavailable state lets
 * the daemon's return trigger a new registration.
 */
#include "network/dns_sd_publisher.h"

#include "protocol/text_rules.h"

#include <cassert>
#include <vector>

namespace velvane::network {
namespace {

// Starts with a space because both sentences append it straight after their full stop.
constexpr const char* kJoinStillWorks = " Guests can still join with the code or QR code.";

std::string unavailableProblem(const DnsSdError& error) { return noDnsSdServiceText(error.text); }

std::string refusedProblem(const std::string& name, const DnsSdError& error) {
    std::string text = "Not visible on the network: the name \"" + name + "\" was refused";
    if (!error.text.empty()) text += " (" + error.text + ")";
    return text + "." + kJoinStillWorks;
}

}  // namespace

std::string noDnsSdServiceText(std::string_view detail) {
    std::string text = "Not visible on the network: no DNS-SD service (avahi-daemon) answers";
    if (!detail.empty()) text += " (" + std::string(detail) + ")";
    return text + "." + kJoinStillWorks;
}

DnsSdPublisher::DnsSdPublisher(platform::TaskQueue& mainQueue, DnsSdBackend& backend, protocol::Uuid sessionID)
    : main_(mainQueue), backend_(backend), sessionID_(sessionID) {
    // The watch lives as long as the publisher, so the daemon's return can be reported before
    // beginBonjour or after stopBonjour; onBackendAvailable filters those out.
    availabilityWatch_ = backend_.watchAvailability([this] { onBackendAvailable(); });
}

DnsSdPublisher::~DnsSdPublisher() {
    // Invalidated first so that a pending window timer or republish does nothing; dropping the
    // handles then ends the backend events, whose callbacks hold a bare this.
    safety_.invalidate();
    availabilityWatch_.reset();
    bonjour_.reset();
    bonjourBrowser_.reset();
}

void DnsSdPublisher::assertOnMain() const {
    assert(main_.isCurrent() && "DnsSdPublisher is used on the main queue only");
}

void DnsSdPublisher::log(const std::string& line) const {
    if (onLog) onLog(line);
}

void DnsSdPublisher::setStatus(PublishState state, std::string name, std::string problem) {
    PublishStatus next{state, std::move(name), std::move(problem)};
    // An equal status is not reported again. A new one is stored before onStatus runs, so status()
    // already agrees with it there.
    if (next == status_) return;
    status_ = std::move(next);
    if (onStatus) onStatus(status_);
}

void DnsSdPublisher::beginBonjour(const std::string& name, std::uint16_t port) {
    assertOnMain();
    // Shortened first, so the free-name test sees the name that would really be published
    // (a name of 64 bytes or more would otherwise be checked long and published short).
    desiredBonjourName_ = protocol::clampedServiceName(name);
    advertisedName_ = desiredBonjourName_;  // what a reconnect during the browse window publishes
    publishPort_ = port;
    takenBonjourNames_.clear();
    collisionAttempts_ = 0;
    active_ = true;
    // A second begin inside the window leaves the first timer pending: it captured 1, say, finds 2
    // and does nothing, so only the latest begin publishes.
    const auto generation = ++generation_;

    bonjour_.reset();
    bonjourBrowser_.reset();

    setStatus(PublishState::browsing, desiredBonjourName_);
    bonjourBrowser_ = backend_.browse(serviceType, serviceDomain,
                                      DnsSdBrowseEvents{
                                          [this](const std::string& found) { onFound(found); },
                                          [this](const DnsSdError& error) { onBrowseFailed(error); },
                                      });
    main_.postAfter(browseWindow, safety_.wrap([this, generation] {
        if (generation == generation_) finishBrowseAndPublish();
    }));
}

void DnsSdPublisher::onFound(const std::string& name) {
    assertOnMain();
    takenBonjourNames_.insert(name);
}

void DnsSdPublisher::onBrowseFailed(const DnsSdError& error) {
    assertOnMain();
    // The publication at the end of the window still runs; it reports what the daemon says.
    log("bonjour browse failed code=" + std::to_string(error.code) + " error=" + error.text);
    bonjourBrowser_.reset();
}

void DnsSdPublisher::finishBrowseAndPublish() {
    assertOnMain();
    // The browse ends before the service exists, so the party's own new name is not found and
    // counted as taken.
    bonjourBrowser_.reset();
    const std::vector<std::string> taken(takenBonjourNames_.begin(), takenBonjourNames_.end());
    publishBonjour(protocol::uniqueServiceName(desiredBonjourName_, taken, sessionID_), publishPort_);
}

void DnsSdPublisher::publishBonjour(std::string name, std::uint16_t port) {
    assertOnMain();
    // Withdrawn before the new request: assignment alone would call publish while the old
    // registration still stood, and a reconnect asks for the same name.
    bonjour_.reset();
    bonjour_ = backend_.publish(name, serviceType, serviceDomain, port,
                                DnsSdRegistrationEvents{
                                    [this](const std::string& confirmed) { onPublished(confirmed); },
                                    [this, requested = name](const DnsSdError& error) {
                                        onPublishFailed(requested, error);
                                    },
                                });
    advertisedName_ = name;
    // Setting this after publish cannot overwrite an answer, because the backend delivers events
    // as later tasks.
    setStatus(PublishState::registering, name);
    if (onAdvertisedName) onAdvertisedName(name);
    log("conn host browse published name=" + name + " port=" + std::to_string(port));
}

void DnsSdPublisher::onPublished(const std::string& name) {
    assertOnMain();
    // A later republish asks for the name the daemon confirmed.
    advertisedName_ = name;
    setStatus(PublishState::published, name);
    if (onAdvertisedName) onAdvertisedName(name);
    log("bonjour published name=" + name);
}

void DnsSdPublisher::onPublishFailed(const std::string& refusedName, const DnsSdError& error) {
    assertOnMain();
    log("bonjour didNotPublish code=" + std::to_string(error.code) + " name=" + refusedName);
    bonjour_.reset();

    if (error.kind == DnsSdErrorKind::unavailable) {
        // The name was not refused, nobody answered: renaming would not help. Wait for the
        // daemon (onBackendAvailable) or the user's reconnect.
        log("bonjour unavailable error=" + error.text);
        setStatus(PublishState::unavailable, refusedName, unavailableProblem(error));
        return;
    }

    // Reached for nameConflict and failed alike. Inserted before the next candidate is chosen, so
    // that uniqueServiceName sees the refused name as taken.
    takenBonjourNames_.insert(refusedName);
    ++collisionAttempts_;
    // Refusals 1 to 8 may each try another candidate; the ninth makes the count 9 and falls
    // through to notPublished. Only beginBonjour resets the count, not a confirmation.
    if (collisionAttempts_ <= maxRenameAttempts) {
        const std::vector<std::string> taken(takenBonjourNames_.begin(), takenBonjourNames_.end());
        std::string candidate = protocol::uniqueServiceName(desiredBonjourName_, taken, sessionID_);
        if (candidate != refusedName) {
            publishBonjour(std::move(candidate), publishPort_);
            return;
        }
    }
    setStatus(PublishState::notPublished, refusedName, refusedProblem(refusedName, error));
}

void DnsSdPublisher::onBackendAvailable() {
    assertOnMain();
    // Only a registration that ended as unavailable is renewed here; during the browse window the
    // timer publishes anyway.
    if (!active_ || publishPort_ == 0 || status_.state != PublishState::unavailable) return;
    log("bonjour available republish name=\"" + advertisedName_ + "\" port=" + std::to_string(publishPort_));
    publishBonjour(advertisedName_, publishPort_);
}

void DnsSdPublisher::republishBonjour() {
    assertOnMain();
    if (!active_ || publishPort_ == 0) return;
    log("conn host retry republish name=\"" + advertisedName_ + "\" port=" + std::to_string(publishPort_));
    // Name and port are copied now; a stop or a new begin before the task runs changes the
    // generation and drops it.
    main_.post(safety_.wrap([this, generation = generation_, name = advertisedName_, port = publishPort_] {
        if (generation == generation_) publishBonjour(name, port);
    }));
}

void DnsSdPublisher::stopBonjour() {
    assertOnMain();
    // Makes the window timer and any posted republish stale, while clearing active_ blocks later
    // republish calls and the daemon's return.
    ++generation_;
    active_ = false;
    bonjourBrowser_.reset();
    bonjour_.reset();
    setStatus(PublishState::idle, {});
}

}  // namespace velvane::network
