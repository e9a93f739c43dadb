#pragma once
// The host's store of open song requests: submissions with merging of repeated requests, the
// per-guest rate limit, removal by DJs and the host, and the ranked list.
//
// Owning queue: the one it is made with (the host's main queue, inside SongRequestDesk);
// every operation runs there (RUN_ON), so a submit's rate check, key search and insertion are
// one step. Dates are wall-clock times passed in by the caller from its injected clock.
//
// Title-only requests (track id 0) of one channel all share an id, so removal and lookup
// with track id 0 and a title act on the one entry whose title and artist match; with an
// empty title they act on every title-only entry of the channel.
//
// The per-guest submission times are keyed by ids from message bodies: entries whose times
// have all left the window are swept (at most once a second), so made-up ids cannot grow the
// table beyond the submissions of one window. The caller may name the guest a submission
// counts against (countedAs: the guest the network knows at the sender's address), so ids
// made up at one address share one limit. A channel holds at most kMaxOpenPerChannel open
// requests: a new one past that is refused (listFull); asking again for an open one still
// counts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extras/song_request_item.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "protocol/channel.h"
#include "protocol/song_request_wire.h"
#include "protocol/uuid.h"

namespace velvane::extras {

enum class SongRequestSubmitResult : std::uint8_t {
    added = 0,         // a new entry
    merged = 1,        // an existing entry's count went up
    rateLimited = 2,   // the guest is over its limit; nothing stored or counted
    notAccepting = 3,  // the channel does not take requests; nothing stored
    listFull = 4,      // the channel already holds kMaxOpenPerChannel open requests; nothing stored or counted
};

struct SongRequestSubmission {
    protocol::Uuid guest;  // the requester, recorded as addedBy
    std::string name;
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    std::uint64_t trackID = 0;
    std::string title;
    std::string artist;
    std::optional<protocol::Uuid> countedAs;  // whose limit it counts against; none: the requester's
};

class SongRequestEngine {
public:
    static constexpr std::size_t kTitleLimit = protocol::SongRequestWire::kTitleLimit;
    static constexpr std::size_t kArtistLimit = protocol::SongRequestWire::kArtistLimit;
    static constexpr std::size_t kNameLimit = protocol::SongRequestWire::kNameLimit;
    static constexpr std::int64_t kMaxCount = 255;
    // What the host passes: 5 accepted submissions (merges included) per 300 s.
    static constexpr std::chrono::seconds kDefaultWindow{300};
    static constexpr std::size_t kDefaultMaxPerWindow = 5;
    static constexpr std::size_t kMaxOpenPerChannel = 64;

    explicit SongRequestEngine(platform::TaskQueue& queue) : queue_(queue) {}
    SongRequestEngine(const SongRequestEngine&) = delete;
    SongRequestEngine& operator=(const SongRequestEngine&) = delete;

    // A guest's request. Texts are trimmed and cut (title 48, artist 32, name 24 bytes). Times
    // less than `window` before now count against the guest, on all channels together.
    SongRequestSubmitResult submit(const SongRequestSubmission& request, std::chrono::nanoseconds window,
                                   bool accepting, platform::WallTime now, std::size_t maxPerWindow);
    // A DJ's done (1) or remove (2) record: removes as remove() with the record's track id,
    // channel, title and artist. False for any other action, a channel above 2, or when
    // nothing matched.
    bool apply(const protocol::SongRequestWire& record);
    // Removes the channel's entries with that track id (for track id 0 and a non-empty title,
    // only the entry with the matching title and artist). True when any was removed.
    bool remove(std::uint64_t trackID, protocol::VelvaneChannel channel, std::string_view title = {},
                std::string_view artist = {});
    // Removes every entry of the channel; returns how many there were.
    std::size_t clearChannel(protocol::VelvaneChannel channel);
    // The entries of one channel (or all), higher count first, then the older entry first.
    [[nodiscard]] std::vector<SongRequestItem> items(std::optional<protocol::VelvaneChannel> channel = std::nullopt) const;
    // The first entry of the channel in list order with that track id (for track id 0 and a
    // non-empty title, the one whose title and artist match).
    [[nodiscard]] std::optional<SongRequestItem> item(std::uint64_t trackID, protocol::VelvaneChannel channel,
                                                      std::string_view title = {},
                                                      std::string_view artist = {}) const;
    void reset();

    // For tests and diagnostics: guests with submission times held.
    [[nodiscard]] std::size_t trackedGuestCount() const;

private:
    void sweep(platform::WallTime now, std::chrono::nanoseconds window) VELVANE_REQUIRES(queue_);

    platform::TaskQueue& queue_;
    std::vector<SongRequestItem> items_ VELVANE_GUARDED_BY(queue_);  // creation order
    std::unordered_map<protocol::Uuid, std::vector<platform::WallTime>> submitTimes_ VELVANE_GUARDED_BY(queue_);
    std::uint64_t stamp_ VELVANE_GUARDED_BY(queue_) = 0;
    std::optional<platform::WallTime> lastSweep_ VELVANE_GUARDED_BY(queue_);
};

}  // namespace velvane::extras
