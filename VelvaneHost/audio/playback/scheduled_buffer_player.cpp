/*
 * Mixes buffers into an output's blocks at the sample where their time falls. schedule stores each
 * buffer with its playout time; render finds the start within the current block, adds samples, and
 * carries the rest over to later blocks through the item's position. One spin lock guards the
 * list, while the atomic playing flag lets render leave early without it.
 */
#include "audio/playback/scheduled_buffer_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace velvane::audio {

namespace {

// The index counts samples, not bytes: frame 3, channel 1 of interleaved stereo is 7. Dividing
// int16 by 32768 maps -32768 to -1.0 and keeps 32767 just below 1.
float sampleOf(const PCMBuffer& buffer, std::size_t channel, std::size_t frame) {
    const auto& format = buffer.format();
    const std::size_t channels = format.channels;
    const std::size_t plane = format.interleaved ? 0 : channel;
    const std::size_t index = format.interleaved ? frame * channels + channel : frame;
    const std::uint8_t* data = buffer.plane(plane);
    switch (format.sampleFormat) {
    case SampleFormat::float32: {
        float value;
        std::memcpy(&value, data + index * sizeof(float), sizeof value);
        return value;
    }
    case SampleFormat::int16: {
        std::int16_t value;
        std::memcpy(&value, data + index * sizeof(std::int16_t), sizeof value);
        return static_cast<float>(value) / 32768.0f;
    }
    default:
        return 0.0f;
    }
}

}  // namespace

ScheduledBufferPlayer::ScheduledBufferPlayer() { items_.reserve(512); }

void ScheduledBufferPlayer::schedule(std::shared_ptr<const PCMBuffer> buffer, platform::HostNanos renderTimeNs,
                                     std::uint64_t latencyNs) {
    // render dereferences the buffer and reads channel 0 unconditionally, so null or channelless
    // buffers must not enter the list.
    if (!buffer || buffer->frameCount() == 0 || buffer->format().channels == 0) return;
    std::lock_guard guard{lock_};
    items_.push_back(Item{std::move(buffer), renderTimeNs + latencyNs, 0, false});
}

void ScheduledBufferPlayer::play() { playing_.store(true); }

void ScheduledBufferPlayer::stopAndReset() {
    std::vector<Item> fresh;
    fresh.reserve(512);
    {
        std::lock_guard guard{lock_};
        // A render that passed its playing check before this still has to take the lock, and then
        // finds the list empty.
        playing_.store(false);
        fresh.swap(items_);
    }
    // The old schedule is released here, outside the lock.
}

std::size_t ScheduledBufferPlayer::scheduledCount() {
    std::lock_guard guard{lock_};
    return items_.size();
}

void ScheduledBufferPlayer::render(float* left, float* right, std::size_t frames, platform::HostNanos playoutNs,
                                   double rate) {
    if (!playing_.load() || frames == 0 || !(rate > 0)) return;
    std::lock_guard guard{lock_};

    for (auto& item : items_) {
        std::size_t offset = 0;
        // An item 5 ms after the block's start gives 240 at 48000 Hz, so it begins halfway through
        // a 480-frame block. A late item gives a negative start, which becomes offset 0. Once
        // begun, an item continues from its position and its time is not consulted again.
        if (!item.begun) {
            const double delta = static_cast<double>(static_cast<std::int64_t>(item.playoutNs - playoutNs));
            const auto start = std::llround(delta * rate / 1e9);
            if (start >= static_cast<long long>(frames)) continue;  // not yet
            offset = start > 0 ? static_cast<std::size_t>(start) : 0;
            item.begun = true;
        }
        const PCMBuffer& buffer = *item.buffer;
        const bool mono = buffer.format().channels < 2;
        const std::size_t count = std::min(frames - offset, buffer.frameCount() - item.position);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t source = item.position + i;
            const float l = sampleOf(buffer, 0, source);
            left[offset + i] += l;
            right[offset + i] += mono ? l : sampleOf(buffer, 1, source);
        }
        item.position += count;
    }
    // Finished buffers leave the schedule. The owner keeps its own reference to every buffer it
    // schedules, so this only drops a reference count; the vector keeps its storage.
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [](const Item& item) { return item.begun && item.position >= item.buffer->frameCount(); }),
                 items_.end());
}

}  // namespace velvane::audio
