#pragma once
// The last 50 frames of each channel, kept for guests that subscribe late, and their replay.
//
// remember() runs on the engine's audio queue (the per-frame path: one short locked append),
// replay() and clear() on the network queue or any thread; the lock guards only the lists and
// is never held while sending. Frames are shared read-only once remembered.

#include "network/peer_connection.h"
#include "platform/mutex.h"
#include "protocol/audio_packet.h"
#include "protocol/channel.h"

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace velvane::network {

class RecentFrames {
public:
    static constexpr std::size_t kLimit = 50;
    static constexpr std::size_t kChannels = 3;
    using Frame = std::shared_ptr<const protocol::VelvaneAudioFrame>;

    // Appends the frame to its channel's list, dropping the oldest beyond the limit.
    void remember(Frame frame);
    void clear(protocol::VelvaneChannel channel);
    [[nodiscard]] std::vector<Frame> frames(protocol::VelvaneChannel channel) const;

    // Sends the channel's remembered frames, oldest first, cut into the same fragments as live
    // audio, on the connection, at once. Each failed send is reported through onError (errno);
    // nothing is re-sent.
    void replay(protocol::VelvaneChannel channel, const PeerConnection& connection,
                const std::function<void(int error)>& onError) const;

private:
    mutable platform::Mutex mutex_;
    std::array<std::deque<Frame>, kChannels> frames_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::network
