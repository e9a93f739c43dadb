/*
 * Gathers marked groups in a bit mask and hands them to the callback in one posted task: marking 0
 * and 3 in one turn gives a single call with 0b1001.
 */
#include "viewmodel/turn_coalescer.h"

#include <cassert>

namespace velvane::viewmodel {

TurnCoalescer::TurnCoalescer(platform::TaskQueue& main, Flush flush) : main_(main), flush_(std::move(flush)) {}

void TurnCoalescer::mark(unsigned group) {
    RUN_ON(main_);
    assert(group < 32 && "TurnCoalescer: at most 32 groups");
    const bool posted = pending_ != 0;
    pending_ |= GroupMask{1} << group;
    if (!posted) main_.post(alive_.wrap([this] { flush(); }));
}

void TurnCoalescer::flush() {
    RUN_ON(main_);
    const GroupMask changed = pending_;
    // Cleared before the callback, so a mark() made inside it finds an empty mask and posts a new
    // flush.
    pending_ = 0;
    if (changed != 0) flush_(changed);
}

}  // namespace velvane::viewmodel
