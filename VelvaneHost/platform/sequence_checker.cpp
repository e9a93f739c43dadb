#include "platform/sequence_checker.h"

#include <cstdio>
#include <cstdlib>

namespace velvane::platform::detail {

// Flushes the message before aborting, since abort() need not flush streams; the calling check
// never gets control back.
void failRunOn(const TaskQueue& queue, const char* file, int line) noexcept {
    std::fprintf(stderr, "Velvane fatal: %s:%d must run on queue %s\n", file, line, queue.label().c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace velvane::platform::detail
