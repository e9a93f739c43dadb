/*
 * Turns each network core callback into one line of text, so a test can check what arrived and in
 * what order without keeping the message objects. The callbacks and the test's own calls may come
 * from different threads, so the recorded lines and the values the core asks for share one mutex.
 * A test hands callbacks() to the core, sets masks and seats as it goes, then reads the lines
 * back.
 */
#pragma once
// Records the network core's message callbacks for tests, with the seat provider a test sets.

#include "network/host_network_core.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velvane::network::testing {

class CoreEvents {
public:
    // Callbacks that record every event as a line ("reaction <id> <emoji> <channel>", ...).
    HostNetworkCallbacks callbacks() {
        // The lambdas hold a bare this, so the recorder must outlive whatever can still call them;
        // StartedCoreTest declares its events before its harness, so the harness is destroyed
        // first.
        HostNetworkCallbacks cb;
        cb.onReaction = [this](const protocol::Uuid& id, const std::string& emoji, std::uint8_t channel) {
            add("reaction " + id.upperText() + " " + emoji + " " + std::to_string(channel));
        };
        cb.onQueueMessage = [this](const protocol::VelvaneMessage& m, const protocol::Uuid& id, const std::string& name) {
            add("queue " + std::string(protocol::messageTypeName(m.messageType())) + " " + id.upperText() + " " + name);
        };
        cb.onSongRequest = [this](const protocol::SongRequestWire& r) {
            add("songRequest " + r.guestID.upperText() + " action=" + std::to_string(r.action));
        };
        cb.onSubscribe = [this](const protocol::Uuid& id, std::optional<protocol::VelvaneChannel> channel) {
            add("subscribe " + id.upperText() + " " + std::to_string(protocol::channelByte(channel)));
        };
        cb.onDJHello = [this](const protocol::Uuid& id, const std::string& name, const PeerKey&) {
            add("djHello " + id.upperText() + " " + name);
        };
        cb.onDJAudioFrame = [this](const protocol::Uuid& id, const protocol::VelvaneAudioFrame& frame) {
            add("djAudio " + id.upperText() + " seq=" + std::to_string(frame.sequence) +
                " bytes=" + std::to_string(frame.pcm.size()));
        };
        cb.onDJLeave = [this](const protocol::Uuid& id) { add("djLeave " + id.upperText()); };
        cb.onDJControl = [this](const protocol::DJControlWire& c) {
            add("djControl " + c.djID.upperText() + " kind=" + std::to_string(c.kind));
        };
        cb.onDJSyncRequest = [this](const protocol::Uuid& id) { add("djSync " + id.upperText()); };
        cb.onDJGuestModeration = [this](const protocol::Uuid& dj, const protocol::VelvaneMessage& m) {
            add("moderation " + dj.upperText() + " " + std::string(protocol::messageTypeName(m.messageType())));
        };
        cb.onGuestHardResync = [this](const protocol::GuestHardResyncWire& r) {
            add("guestResync " + r.guestID.upperText() + " reason=" + std::to_string(r.reason));
        };
        // From here the core asks rather than reports: the value is read under the lock on each
        // call, so a later setLive, setRequests or seat takes effect at the next question.
        cb.channelsLive = [this] {
            std::lock_guard lock(mutex_);
            return live_;
        };
        cb.acceptingRequestsMask = [this] {
            std::lock_guard lock(mutex_);
            return requests_;
        };
        cb.djSeat = [this](const protocol::Uuid& dj) -> std::optional<protocol::VelvaneChannel> {
            std::lock_guard lock(mutex_);
            auto it = seats_.find(dj);
            // A DJ the test never seated gets no channel, instead of a default one.
            if (it == seats_.end()) return std::nullopt;
            return it->second;
        };
        return cb;
    }

    void setLive(protocol::ChannelMask live) {
        std::lock_guard lock(mutex_);
        live_ = live;
    }
    void setRequests(protocol::ChannelMask requests) {
        std::lock_guard lock(mutex_);
        requests_ = requests;
    }
    void seat(const protocol::Uuid& dj, protocol::VelvaneChannel channel) {
        std::lock_guard lock(mutex_);
        // Seating the same DJ again replaces the earlier channel.
        seats_[dj] = channel;
    }

    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines accumulate for the recorder's lifetime, so this is a running total.
    [[nodiscard]] std::size_t count(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        // rfind from position 0 matches only at the start of a line: "djAudio" counts "djAudio
        // <id> seq=3 ...", while "seq=3" counts nothing. An empty prefix counts every line.
        for (const auto& line : lines_) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    // Takes the mutex itself, which is not recursive, so it must not be called with the lock held.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    protocol::ChannelMask live_ = 0;
    protocol::ChannelMask requests_ = 0;
    std::map<protocol::Uuid, protocol::VelvaneChannel> seats_;
};

}  // namespace velvane::network::testing
