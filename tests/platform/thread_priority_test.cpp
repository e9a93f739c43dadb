// Raising thread priorities as an ordinary desktop user: the kernel refuses, so the desktop's
// real-time service is asked over the system bus. Each case runs in a child process that gives
// up CAP_SYS_NICE and RLIMIT_NICE, against a stand-in for the service on a private bus that
// the test starts; the test process itself plays the service.

#include "platform/thread_priority.h"

#include "platform/helpers/temp_folder.h"
#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velvane::platform {
namespace {

constexpr const char* kServiceName = "org.freedesktop.RealtimeKit1";

// A dbus-daemon of the test's own, on a fresh socket in the system's temporary folder, with its
// configuration in the test's folder. Any local user may own names and talk on it.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder) {
        const auto config = folder / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 // A socket path in the test's folder can pass the kernel's 108 bytes.
                                 "  <listen>unix:tmpdir=" << std::filesystem::temp_directory_path().string()
                              << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "    <allow send_destination=\"*\"/>\n"
                                 "    <allow receive_sender=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        // The daemon prints its address on a pipe once it listens.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        constexpr int kAddressFd = 100;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kAddressFd);
        const std::string configArg = "--config-file=" + config.string();
        const std::string printArg = "--print-address=" + std::to_string(kAddressFd);
        std::vector<char*> argv{const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                                const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                                const_cast<char*>(printArg.c_str()), nullptr};
        if (::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char ch = 0;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') address_ += ch;
        ::close(fds[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    [[nodiscard]] const std::string& address() const noexcept { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

enum class ServiceAnswer { grant, refuse, absent };

struct ServiceCall {
    std::string method;
    std::uint64_t thread = 0;
    std::int32_t priority = 0;
};

// --- the child --------------------------------------------------------------------------

int childReportFd = -1;

void reportLine(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(childReportFd, text.data(), text.size());
}

void reportLogLine(std::string_view line) { reportLine("log " + std::string(line)); }

// Leaves the child without CAP_SYS_NICE and with RLIMIT_NICE 0, as a desktop user runs.
bool dropNicePrivilege() {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NICE, &none) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const auto bit = 1U << CAP_SYS_NICE;
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Raises two threads one after the other and reports, for each, its kernel id, who raised it
// and the nice value it ended with.
[[noreturn]] void runChild(int goFd, const std::string& address, QueuePriority priority) {
    char go = 0;
    if (::read(goFd, &go, 1) != 1) ::_exit(2);
    if (!dropNicePrivilege()) {
        reportLine("error could not drop CAP_SYS_NICE");
        ::_exit(3);
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    setSystemLogSink(&reportLogLine);
    for (int i = 0; i < 2; ++i) {
        std::thread raised([priority] {
            const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
            const auto outcome = setCurrentThreadPriority(priority);
            const char* by = !outcome ? "none" : *outcome == PriorityGrant::kernel ? "kernel" : "service";
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
            reportLine("raise tid=" + std::to_string(tid) + " by=" + by + " nice=" + std::to_string(nice));
        });
        raised.join();
    }
    ::_exit(0);
}

// --- the stand-in service -----------------------------------------------------------------

struct ChildRun {
    std::vector<ServiceCall> calls;
    std::vector<std::string> report;  // the child's lines
    int exitStatus = -1;
};

// Forks the child first (the test process is still single-threaded then), then serves the
// real-time service's methods on the bus until the child has exited.
ChildRun runAgainstService(const std::string& address, QueuePriority priority, ServiceAnswer answer) {
    ChildRun run;
    int goPipe[2];
    int reportPipe[2];
    if (::pipe(goPipe) != 0 || ::pipe(reportPipe) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(goPipe[1]);
        ::close(reportPipe[0]);
        childReportFd = reportPipe[1];
        runChild(goPipe[0], address, priority);
    }
    ::close(goPipe[0]);
    ::close(reportPipe[1]);

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    EXPECT_NE(bus, nullptr) << (error.message ? error.message : "");
    if (bus != nullptr) {
        EXPECT_TRUE(dbus_bus_register(bus, &error)) << (error.message ? error.message : "");
        if (answer != ServiceAnswer::absent) {
            EXPECT_EQ(dbus_bus_request_name(bus, kServiceName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error),
                      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
        }
    }
    dbus_error_free(&error);
    (void)!::write(goPipe[1], "g", 1);
    ::close(goPipe[1]);

    // The bound only keeps a broken child from hanging the run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > giveUp || bus == nullptr) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the child did not finish";
            break;
        }
        dbus_connection_read_write(bus, 20);
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                dbus_message_has_interface(message, kServiceName)) {
                ServiceCall call{dbus_message_get_member(message)};
                dbus_uint64_t thread = 0;
                dbus_int32_t value = 0;
                if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_INT32, &value,
                                          DBUS_TYPE_INVALID)) {
                    call.thread = thread;
                    call.priority = value;
                }
                run.calls.push_back(call);
                DBusMessage* reply = answer == ServiceAnswer::grant
                                         ? dbus_message_new_method_return(message)
                                         : dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED,
                                                                  "Operation not permitted");
                dbus_connection_send(bus, reply, nullptr);
                dbus_connection_flush(bus);
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (bus != nullptr) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }

    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(reportPipe[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    ::close(reportPipe[0]);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) run.report.push_back(line);
    return run;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

TEST(ThreadPriorityTest, AnOrdinaryUserAsksTheRealtimeServiceAndLogsTheOutcomeOnce) {
    struct Case {
        const char* name;
        QueuePriority priority;
        ServiceAnswer answer;
        const char* raisedBy;      // each of the two threads
        bool serviceAsked;         // both threads, by kernel id, with the class's nice value
        const char* logLine;       // the one log line's start, or "" for none
        const char* logMentions;   // a word the log line carries
    };
    const Case cases[] = {
        {"service grants", QueuePriority::userInteractive, ServiceAnswer::grant, "service", true,
         "Velvane thread priority raised by the realtime service nice=-10", ""},
        {"service refuses", QueuePriority::userInitiated, ServiceAnswer::refuse, "none", true,
         "Velvane thread priority not raised nice=-5: the kernel refused", "AccessDenied"},
        {"no service on the bus", QueuePriority::userInteractive, ServiceAnswer::absent, "none", false,
         "Velvane thread priority not raised nice=-10: the kernel refused", "ServiceUnknown"},
        {"lowering needs nobody", QueuePriority::background, ServiceAnswer::grant, "kernel", false, "", ""},
    };
    testing::TempFolder folder;
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = runAgainstService(bus.address(), c.priority, c.answer);
        ASSERT_EQ(run.exitStatus, 0) << ::testing::PrintToString(run.report);

        const auto raises = linesStartingWith(run.report, "raise ");
        ASSERT_EQ(raises.size(), 2U) << ::testing::PrintToString(run.report);
        std::vector<std::uint64_t> tids;
        for (const auto& raise : raises) {
            std::istringstream fields(raise);
            std::string tid, by, nice;
            fields >> tid >> by >> nice;
            tids.push_back(std::stoull(tid.substr(tid.find('=') + 1)));
            EXPECT_EQ(by, std::string("by=") + c.raisedBy);
            // Nobody applies a granted raise here (the stand-in only answers); a refused or
            // missing service leaves the default.
            if (c.answer != ServiceAnswer::grant || !c.serviceAsked) {
                EXPECT_EQ(nice, "nice=" + std::to_string(std::string(c.raisedBy) == "kernel"
                                                             ? niceValueFor(c.priority)
                                                             : 0));
            }
        }

        if (c.serviceAsked) {
            ASSERT_EQ(run.calls.size(), 2U);
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(run.calls[i].method, "MakeThreadHighPriority");
                EXPECT_EQ(run.calls[i].thread, tids[i]);
                EXPECT_EQ(run.calls[i].priority, niceValueFor(c.priority));
            }
        } else {
            EXPECT_TRUE(run.calls.empty());
        }

        const auto logs = linesStartingWith(run.report, "log ");
        if (std::string(c.logLine).empty()) {
            EXPECT_TRUE(logs.empty()) << ::testing::PrintToString(logs);
        } else {
            ASSERT_EQ(logs.size(), 1U) << ::testing::PrintToString(logs);
            EXPECT_EQ(logs[0].rfind(c.logLine, 0), 0U) << logs[0];
            EXPECT_NE(logs[0].find(c.logMentions), std::string::npos) << logs[0];
        }
    }
}

}  // namespace
}  // namespace velvane::platform
