#pragma once
// What a host channel plays. A plain hashable value: two sources are equal when they are the
// same kind and, for a test track, carry equal ids (for a channel's own chosen file, equal
// channels).
//
// Test-track titles come from one process-wide table (id -> title) behind its own lock: the
// main thread replaces it when the test-track list changes while source titles are read on
// the main thread and on the engine's queues.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "protocol/channel.h"
#include "protocol/uuid.h"

namespace velvane::protocol {

class VelvaneAudioSource {
public:
    enum class Kind : std::uint8_t { off = 0, system = 1, testTrack = 2, chosenFile = 3, crowdQueue = 4, syncCheck = 5 };

    constexpr VelvaneAudioSource() noexcept = default;

    [[nodiscard]] static constexpr VelvaneAudioSource off() noexcept { return VelvaneAudioSource(Kind::off); }
    [[nodiscard]] static constexpr VelvaneAudioSource system() noexcept { return VelvaneAudioSource(Kind::system); }
    [[nodiscard]] static constexpr VelvaneAudioSource testTrack(const Uuid& id) noexcept {
        return VelvaneAudioSource(Kind::testTrack, id);
    }
    [[nodiscard]] static constexpr VelvaneAudioSource chosenFile() noexcept { return VelvaneAudioSource(Kind::chosenFile); }
    // The chosen file as one channel plays it: each channel keeps a file of its own, and the
    // engine tells their frames apart by this value. Its kind, title and id are chosenFile()'s,
    // but it equals only the same channel's; a channel's published source is chosenFile().
    [[nodiscard]] static constexpr VelvaneAudioSource chosenFileOf(VelvaneChannel channel) noexcept {
        return VelvaneAudioSource(Kind::chosenFile, Uuid{}, rawValue(channel));
    }
    [[nodiscard]] static constexpr VelvaneAudioSource crowdQueue() noexcept { return VelvaneAudioSource(Kind::crowdQueue); }
    [[nodiscard]] static constexpr VelvaneAudioSource syncCheck() noexcept { return VelvaneAudioSource(Kind::syncCheck); }

    [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
    // The test track's id; nil for every other kind.
    [[nodiscard]] constexpr const Uuid& trackID() const noexcept { return trackID_; }
    [[nodiscard]] constexpr bool isTestTrack() const noexcept { return kind_ == Kind::testTrack; }
    // The channel of chosenFileOf(channel); none for every other source, chosenFile() included.
    [[nodiscard]] constexpr std::optional<VelvaneChannel> fileChannel() const noexcept {
        return lane_ == kNoLane ? std::nullopt : channelFromRaw(lane_);
    }

    // "Off", "This computer's audio", the test track's registered title (else "Test track"),
    // "Choose file…", "Crowd Queue", "Sync Check". Reads the test-track table under its lock.
    [[nodiscard]] std::string title() const;

    // Stable id text: "off", "system", "testTrack-" + the id's upper-case text, "chosenFile",
    // "crowdQueue", "syncCheck".
    [[nodiscard]] std::string id() const;

    friend constexpr bool operator==(const VelvaneAudioSource&, const VelvaneAudioSource&) noexcept = default;

private:
    static constexpr std::uint8_t kNoLane = 0xFF;

    constexpr explicit VelvaneAudioSource(Kind kind, const Uuid& id = Uuid{}, std::uint8_t lane = kNoLane) noexcept
        : kind_(kind), lane_(lane), trackID_(id) {}

    Kind kind_ = Kind::off;
    std::uint8_t lane_ = kNoLane;  // a channel's raw value for chosenFileOf() only, so defaulted equality holds
    Uuid trackID_{};  // always nil unless kind_ is testTrack, so defaulted equality holds
};

// The process-wide test-track title table. Every call takes the table's lock; safe on any
// thread.
void replaceTestTrackTitles(std::unordered_map<Uuid, std::string> titles);
void setTestTrackTitle(const Uuid& id, std::string title);
void removeTestTrackTitle(const Uuid& id);
[[nodiscard]] std::optional<std::string> testTrackTitle(const Uuid& id);

}  // namespace velvane::protocol

template <>
struct std::hash<velvane::protocol::VelvaneAudioSource> {
    std::size_t operator()(const velvane::protocol::VelvaneAudioSource& source) const noexcept {
        std::size_t h = static_cast<std::size_t>(source.kind()) * 0x9E3779B97F4A7C15ULL;
        if (source.isTestTrack()) h ^= std::hash<velvane::protocol::Uuid>{}(source.trackID()) + (h << 6) + (h >> 2);
        if (const auto channel = source.fileChannel()) h ^= (velvane::protocol::rawValue(*channel) + 1u) * 0x100000001B3ULL;
        return h;
    }
};
