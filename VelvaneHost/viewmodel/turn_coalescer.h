#pragma once
// Folds the change notices of one turn of the main queue into one update. An engine tells its
// observers after each edit, synchronously; a burst of edits in one turn (a roster of 50
// guests, a party's reset) would otherwise redraw the window once per edit. The coalescer
// keeps which groups changed and posts one flush to the end of the queue; the flush hears of
// every group marked since the last one.
//
// Owning queue: main (the Qt event loop in the application). Every call runs there; the flush
// runs there too. A flush posted before the coalescer is destroyed does nothing.

#include "platform/sequence_checker.h"
#include "platform/task_queue.h"

#include <cstdint>
#include <functional>

namespace velvane::viewmodel {

class TurnCoalescer {
public:
    // Bit i of the mask stands for group i (at most 32 groups).
    using GroupMask = std::uint32_t;
    using Flush = std::function<void(GroupMask changed)>;

    TurnCoalescer(platform::TaskQueue& main, Flush flush);
    TurnCoalescer(const TurnCoalescer&) = delete;
    TurnCoalescer& operator=(const TurnCoalescer&) = delete;

    // Main queue: group i changed; the first mark after a flush posts the next flush.
    void mark(unsigned group);

    template <class Group>
    void mark(Group group) {
        mark(static_cast<unsigned>(group));
    }

    template <class Group>
    [[nodiscard]] static bool has(GroupMask mask, Group group) noexcept {
        return (mask & (GroupMask{1} << static_cast<unsigned>(group))) != 0;
    }

private:
    void flush();

    platform::TaskQueue& main_;
    const Flush flush_;
    GroupMask pending_ VELVANE_GUARDED_BY(main_) = 0;
    platform::SafetyFlag alive_;  // last: posted flushes stop before the fields go
};

}  // namespace velvane::viewmodel
