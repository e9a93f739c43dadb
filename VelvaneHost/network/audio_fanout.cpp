#include "network/audio_fanout.h"

namespace velvane::network {

std::shared_ptr<AudioFanout> AudioFanout::create(std::shared_ptr<UDPSocket> socket, platform::TaskQueue& sendQueue,
                                                 const platform::HostClock& clock) {
    return std::shared_ptr<AudioFanout>(new AudioFanout(std::move(socket), sendQueue, clock));
}

AudioFanout::AudioFanout(std::shared_ptr<UDPSocket> socket, platform::TaskQueue& sendQueue,
                         const platform::HostClock& clock)
    : socket_(std::move(socket)), sendQueue_(sendQueue), clock_(clock), windowStartNs_(clock.nowNs()) {}

void AudioFanout::setSendUnicast(SendUnicast hook) {
    std::lock_guard lock(mutex_);
    sendUnicast_ = std::move(hook);
}

void AudioFanout::send(std::uint8_t channel, std::shared_ptr<const DatagramList> datagrams) {
    bool postDrain = false;
    {
        std::lock_guard lock(mutex_);
        const auto* dests = channel < destinations_.size() ? destinations_[channel].get() : nullptr;
        if (dests == nullptr || dests->empty()) return;
        if (jobs_.size() >= kMaxJobs) {
            jobs_.pop_front();
            metrics_.queueDropped += 1;
        }
        jobs_.push_back(Job{channel, std::move(datagrams), destinations_[channel]});
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        if (!draining_) {
            draining_ = true;
            postDrain = true;
        }
    }
    if (postDrain) {
        sendQueue_.post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        });
    }
}

void AudioFanout::setDestinations(std::array<DestinationList, 3> destinations,
                                  std::map<std::uint8_t, std::int64_t> guestsByChannel, std::uint8_t multicastMask) {
    std::array<std::shared_ptr<const DestinationList>, 3> lists;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        lists[i] = std::make_shared<const DestinationList>(std::move(destinations[i]));
    }
    std::lock_guard lock(mutex_);
    destinations_.swap(lists);
    metrics_.guestsByChannel = std::move(guestsByChannel);
    metrics_.multicastMask = multicastMask;
    // The old lists are released after the lock, by `lists` going out of scope.
}

void AudioFanout::drain() {
    SendUnicast hook;
    std::unique_lock lock(mutex_);
    hook = sendUnicast_;
    while (!jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        lock.unlock();

        const platform::HostNanos start = clock_.nowNs();
        std::uint64_t bytes = 0;
        // Every destination gets the first datagram before any gets the second.
        for (const auto& datagram : *job.datagrams) {
            for (const auto& destination : *job.dests) {
                if (hook) {
                    (void)hook(datagram, destination);
                } else if (socket_) {
                    (void)socket_->send(datagram, destination);
                }
                bytes += datagram.size();
            }
        }
        const platform::HostNanos end = clock_.nowNs();

        lock.lock();
        metrics_.lastSendMs = static_cast<double>(end - start) / 1'000'000.0;
        metrics_.bytesSent += bytes;
        metrics_.packetsSent += job.datagrams->size() * job.dests->size();
        windowBytes_ += bytes;
        closeWindowIfDue(end);
        // Release the job's buffers outside the lock.
        lock.unlock();
        job = Job{};
        lock.lock();
    }
    draining_ = false;
    metrics_.queueDepth = 0;
}

void AudioFanout::closeWindowIfDue(platform::HostNanos now) {
    if (now < windowStartNs_ || now - windowStartNs_ < 1'000'000'000ULL) return;
    metrics_.bitsPerSecond =
        static_cast<double>(windowBytes_) * 8.0 * 1e9 / static_cast<double>(now - windowStartNs_);
    windowBytes_ = 0;
    windowStartNs_ = now;
}

protocol::HostSendMetrics AudioFanout::metricsSnapshot() {
    std::lock_guard lock(mutex_);
    closeWindowIfDue(clock_.nowNs());
    return metrics_;
}

}  // namespace velvane::network
