/*
 * Gives the calling thread the nice value of its queue class, trying the kernel first and turning
 * to a D-Bus service only when the kernel answers with a permission error. The caller gets back
 * either who granted the value or a failure that joins both refusals. Two process-wide atomics are
 * shared by all threads: one stops further bus requests once the service counts as missing, the
 * other limits logging to a single line. The sound callback entry point runs the same path and
 * keeps its result per thread.
 */
#include "platform/thread_priority.h"

#include "platform/system_log.h"

#include <dbus/dbus.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace velvane::platform {

namespace {

constexpr const char* kServiceName = "org.freedesktop.RealtimeKit1";
constexpr const char* kServicePath = "/org/freedesktop/RealtimeKit1";

// Set once the system bus or the service on it was found missing: later raises do not wait on
// the bus again.
std::atomic<bool> serviceMissing{false};
// Set by the first raise that needed the service, so its outcome is logged once.
std::atomic<bool> outcomeLogged{false};

// The kernel's thread id, not a pthread_t: both setpriority and the service request identify the
// thread by it.
pid_t currentThreadId() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Picks the errors that end all later requests. Timeouts count too, so one unanswered call is
// enough; an error outside this list, such as access denied, lets the next thread ask again.
bool meansServiceMissing(const DBusError& error) {
    return dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) ||
           dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           dbus_error_has_name(&error, DBUS_ERROR_NO_SERVER) ||
           dbus_error_has_name(&error, DBUS_ERROR_FILE_NOT_FOUND) ||
           dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) ||
           dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT) ||
           dbus_error_has_name(&error, DBUS_ERROR_TIMED_OUT) ||
           dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED);
}

// Owns one libdbus reference; frees an error on scope exit.
struct BusError {
    DBusError error;
    BusError() { dbus_error_init(&error); }
    ~BusError() { dbus_error_free(&error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    [[nodiscard]] std::string text() const {
        // Both pointers stay null until libdbus fills the error in, hence the fallbacks.
        return std::string(error.name ? error.name : "") + ": " + (error.message ? error.message : "");
    }
};

// Asks the real-time service to set thread `tid` of this process to `nice`. A private
// connection per request: raises happen a handful of times per run, and nothing stays open.
Status askRealtimeService(pid_t tid, int nice) {
    if (serviceMissing.load()) return fail("the realtime service is not available");
    BusError error;
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error);
    if (bus == nullptr) {
        serviceMissing.store(true);
        return fail("the system bus is not available (" + error.text() + ")");
    }
    // libdbus makes bus connections exit the process on disconnect by default; losing the bus must
    // not end the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    Status status;
    DBusMessage* call = dbus_message_new_method_call(kServiceName, kServicePath, kServiceName,
                                                     "MakeThreadHighPriority");
    // The append call reads its arguments through pointers, so each variable must have exactly the
    // width of its D-Bus type.
    const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    const dbus_int32_t priority = nice;
    if (call == nullptr || !dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread,
                                                     DBUS_TYPE_INT32, &priority, DBUS_TYPE_INVALID)) {
        status = fail("out of memory building the realtime service request");
    } else {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(
            bus, call, static_cast<int>(kServiceTimeout.count()), &error.error);
        if (reply != nullptr) {
            dbus_message_unref(reply);
        } else {
            if (meansServiceMissing(error.error)) serviceMissing.store(true);
            status = fail("the realtime service refused (" + error.text() + ")");
        }
    }
    if (call != nullptr) dbus_message_unref(call);
    // A private connection must be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return status;
}

void logOnce(const std::string& line) {
    if (!outcomeLogged.exchange(true)) systemLog(line);
}

}  // namespace

int niceValueFor(QueuePriority priority) noexcept {
    switch (priority) {
        case QueuePriority::userInteractive: return -10;
        case QueuePriority::userInitiated: return -5;
        case QueuePriority::utility: return 5;
        case QueuePriority::background: return 10;
    }
    // Reached only by a value outside the enum; 0 is the normal nice value.
    return 0;
}

Result<PriorityGrant> setCurrentThreadPriority(QueuePriority priority) {
    const int nice = niceValueFor(priority);
    const pid_t tid = currentThreadId();
    // On Linux, PRIO_PROCESS with a thread id changes that thread alone.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return PriorityGrant::kernel;
    // Saved first, as the calls below may overwrite errno.
    const int refusal = errno;
    const std::string kernelWords = std::strerror(refusal);
    if (refusal != EACCES && refusal != EPERM) {
        return fail("Could not set the thread priority: " + kernelWords, refusal);
    }
    // For example, userInteractive gives -10; if setpriority fails with EACCES, the service is
    // asked for -10 on the same thread id.
    if (auto asked = askRealtimeService(tid, nice); !asked) {
        const std::string message = "the kernel refused (" + kernelWords + ") and " + asked.error().message;
        logOnce("Velvane thread priority not raised nice=" + std::to_string(nice) + ": " + message +
                "; threads run at the default priority");
        return fail("Could not raise the thread priority: " + message, refusal);
    }
    logOnce("Velvane thread priority raised by the realtime service nice=" + std::to_string(nice));
    return PriorityGrant::realtimeService;
}

const Result<PriorityGrant>& raiseSoundCallbackThread() {
    // A failure is kept as well, so a refused thread never retries. The returned reference is
    // valid only until this thread ends.
    thread_local const Result<PriorityGrant> outcome = setCurrentThreadPriority(QueuePriority::userInteractive);
    return outcome;
}

}  // namespace velvane::platform
