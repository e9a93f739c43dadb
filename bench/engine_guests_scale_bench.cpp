// The host engine as the party grows: a real engine (prepared, its timers running) streaming 3
// channels from its own paced sources (red: a chosen file, a 44.1 kHz MP3 decoded and
// converted as a party's would be; green: the sync-check click; blue: the Crowd Queue player
// with no song, pacing silence), Opus at 144 kbit/s, to 0, 100, 300, 1,000 and 2,000 phones on
// loopback, each phone a socket of its own spread over the channels; then 1,000 and 2,000 phones
// again with a CPU hog on every core (a busy-looping thread per core, at the priority of the
// engine's real-time threads).
// Every phone talks as a phone does: a status, a playback report (streamStatus) and a sync
// request each second, spread over the second, and it reads what the host sends it.
//
// For each row it prints, over a 10 s window after a 3 s warm-up:
//   - the CPU of every host thread (engine queues, network queue, listener reader, send
//     thread, sources, main), read from each thread's own CPU clock, as % of one core, and the
//     user share from the threads' tick counts;
//   - per guest: the row's CPU beyond the row without guests, in CPU microseconds per second;
//   - the fan-out's dropped jobs and refused datagrams, and the audio datagrams the phones got
//     beside what was sent;
//   - per channel, from the send metrics: the frames its source skipped (a source more than
//     200 ms behind moves its timeline to now), the re-anchors of its timeline and the frames
//     dropped whole on the way, of the 500 frames of the window.
// The benchmark's own threads (the phones and the hogs) are not counted.
//
//   engine_guests_scale_bench               the rows above
//   engine_guests_scale_bench N...          rows of N phones
//   engine_guests_scale_bench --hog N...    rows of N phones with the hog
//   engine_guests_scale_bench --vanish      the vanish row alone
//
// Last, the vanish row: 2,010 phones, of which 2,000 vanish at once (their sockets close) while
// 10 stay; for 6 s before and 7 s after, the period cost (each job's send time), the jobs
// dropped, the send thread's CPU, the frames the staying phones missed, and the reports of
// unreachable guests with the guests paused for them.

#include "bench_support.h"
#include "engine_guests_phones.h"
#include "network/socket_address.h"
#include "platform/thread_priority.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

using namespace velvane;
using namespace velvane::bench;
using namespace std::chrono_literals;

namespace {

struct HostCpu {
    double seconds = 0;      // user + system, from the threads' CPU clocks
    double userSeconds = 0;  // from the threads' tick counts
};

// Every thread of the process but the benchmark's own.
HostCpu hostCpu(const OwnThreads& own) {
    HostCpu cpu;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return cpu;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0 || own.contains(tid)) continue;
        // The thread's CPU clock, as pthread_getcpuclockid makes it from the thread id.
        const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        timespec ts{};
        if (::clock_gettime(clock, &ts) == 0) cpu.seconds += static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
        std::ifstream stat("/proc/self/task/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // Fields after the name: state is the 3rd field of the line; utime the 14th.
        for (int i = 3; i < 14 && fields >> field; ++i) {}
        long utime = 0;
        fields >> utime;
        cpu.userSeconds += static_cast<double>(utime) / static_cast<double>(ticks);
    }
    ::closedir(dir);
    return cpu;
}


// A busy-looping thread on every core while it lives, at the priority of the engine's
// real-time threads (its sources and audio queue), so those win no more than their share.
class CpuHog {
public:
    explicit CpuHog(OwnThreads& own) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            threads_.emplace_back([this, &own] {
                own.add();
                (void)platform::setCurrentThreadPriority(platform::QueuePriority::userInteractive);
                volatile std::uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
        }
    }
    ~CpuHog() {
        stop_ = true;
        for (auto& thread : threads_) thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Row {
    std::size_t guests = 0;
    double cpuCore = 0;   // host CPU, fraction of one core
    double userCore = 0;  // its user part
    std::uint64_t dropped = 0;
    std::uint64_t refused = 0;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::array<std::uint64_t, 3> skipped{};
    std::array<std::uint64_t, 3> reanchors{};
    std::array<std::uint64_t, 3> droppedFrames{};
};


std::optional<Row> run(std::size_t guestCount, bool hog, const ToneFile& tone, OwnThreads& own) {
    BenchParty party(tone);
    auto& core = party.core();
    std::optional<Row> row;
    auto phones = makePhones(guestCount, core.port());
    auto drivers = drive(pointers(phones), own);
    if (joinAll(core, phones)) {
        std::optional<CpuHog> hogs;
        if (hog) hogs.emplace(own);
        std::this_thread::sleep_for(3s);
        const auto before = core.metricsSnapshot();
        for (auto& driver : drivers) driver->resetCount();
        const HostCpu cpu0 = hostCpu(own);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const HostCpu cpu1 = hostCpu(own);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const auto after = core.metricsSnapshot();
        Row r;
        r.guests = guestCount;
        r.cpuCore = (cpu1.seconds - cpu0.seconds) / wall;
        r.userCore = (cpu1.userSeconds - cpu0.userSeconds) / wall;
        r.dropped = after.queueDropped - before.queueDropped;
        r.refused = after.sendErrors - before.sendErrors;
        r.sent = after.packetsSent - before.packetsSent;
        for (auto& driver : drivers) r.received += driver->audioReceived();
        for (std::size_t c = 0; c < 3; ++c) {
            r.skipped[c] = after.skippedFrames[c] - before.skippedFrames[c];
            r.reanchors[c] = after.reanchors[c] - before.reanchors[c];
            r.droppedFrames[c] = after.droppedFrames[c] - before.droppedFrames[c];
        }
        row = r;
    }
    drivers.clear();
    return row;
}

// The cost of each period the send path sent (the fan-out's duration of its last job, read as
// each job ends), sampled every millisecond under the phase it fell in.
class PeriodCosts {
public:
    struct Figures {
        std::size_t periods = 0;
        double meanMs = 0;
        double p95Ms = 0;
        double maxMs = 0;
    };

    PeriodCosts(network::HostNetworkCore& core, OwnThreads& own)
        : thread_([this, &core, &own] {
              own.add();
              std::uint64_t lastJobs = 0;
              while (!stop_) {
                  const auto metrics = core.metricsSnapshot();
                  const std::uint64_t jobs = metrics.packetsSent + metrics.sendErrors;
                  if (jobs != lastJobs) {
                      lastJobs = jobs;
                      std::lock_guard lock(mutex_);
                      costs_[phase_.load()].push_back(metrics.lastSendMs);
                  }
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~PeriodCosts() {
        stop_ = true;
        thread_.join();
    }
    void phase(int phase) { phase_ = phase; }
    Figures figures(int phase) const {
        std::lock_guard lock(mutex_);
        Figures f;
        const auto it = costs_.find(phase);
        if (it == costs_.end() || it->second.empty()) return f;
        auto costs = it->second;
        std::sort(costs.begin(), costs.end());
        f.periods = costs.size();
        for (double c : costs) f.meanMs += c;
        f.meanMs /= static_cast<double>(costs.size());
        f.p95Ms = costs[std::min(costs.size() - 1, costs.size() * 95 / 100)];
        f.maxMs = costs.back();
        return f;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, std::vector<double>> costs_;
    std::atomic<int> phase_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// CPU seconds of the process's threads of this name.
double threadCpuSeconds(const std::string& name) {
    double seconds = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0) continue;
        std::ifstream comm("/proc/self/task/" + std::string(entry->d_name) + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        timespec ts{};
        if (::clock_gettime(clock, &ts) == 0) seconds += static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    }
    ::closedir(dir);
    return seconds;
}

// `vanishing` of the phones vanish at once (their sockets close, as when the app dies while
// the Wi-Fi stays up: every datagram to them comes back as a closed port's report) while
// `staying` stay, spread over the channels and the send order. Prints, for 6 s before, the
// first second after and the 6 s after that (the vanished guests time out after 5 s), the
// period cost, the jobs dropped, the send thread's CPU and the frames the staying phones
// missed.
void vanishRow(std::size_t vanishing, std::size_t staying, const ToneFile& tone, OwnThreads& own) {
    BenchParty party(tone);
    auto& core = party.core();
    const std::size_t total = vanishing + staying;
    auto phones = makePhones(total, core.port());
    std::vector<ScriptedPeer*> stay;
    std::vector<ScriptedPeer*> gone;
    std::vector<std::size_t> goneIndex;
    const std::size_t step = std::max<std::size_t>(1, total / std::max<std::size_t>(1, staying));
    for (std::size_t i = 0; i < total; ++i) {
        if (i % step == 0 && stay.size() < staying) {
            stay.push_back(phones[i].get());
        } else {
            gone.push_back(phones[i].get());
            goneIndex.push_back(i);
        }
    }
    PhoneDriver stayDriver(stay, 0, stay.size(), own, true);
    auto goneDrivers = drive(gone, own);
    if (!joinAll(core, phones)) return;
    PeriodCosts costs(core, own);
    std::this_thread::sleep_for(3s);

    costs.phase(1);
    stayDriver.phase(1);
    const auto m0 = core.metricsSnapshot();
    const double send0 = threadCpuSeconds("send");
    std::this_thread::sleep_for(6s);
    const auto m1 = core.metricsSnapshot();
    const double send1 = threadCpuSeconds("send");

    goneDrivers.clear();
    for (auto i : goneIndex) phones[i].reset();
    costs.phase(2);
    stayDriver.phase(2);
    std::this_thread::sleep_for(1s);
    const auto paused = core.metricsSnapshot();
    const double sendPaused = threadCpuSeconds("send");
    costs.phase(3);
    stayDriver.phase(3);
    std::this_thread::sleep_for(6s);
    const auto m2 = core.metricsSnapshot();
    const double send2 = threadCpuSeconds("send");
    const auto left = core.guestsSnapshot()->size();
    stayDriver.stop();

    const auto lost = [&](int phase) {
        std::uint64_t sum = 0;
        std::uint64_t most = 0;
        for (std::size_t p = 0; p < stay.size(); ++p) {
            const auto n = stayDriver.lostFrames(p, phase);
            sum += n;
            most = std::max(most, n);
        }
        return std::pair{sum, most};
    };
    const auto print = [&](const char* label, int phase, const protocol::HostSendMetrics& from,
                           const protocol::HostSendMetrics& to, double cpuSeconds, double seconds) {
        const auto f = costs.figures(phase);
        const auto [sum, most] = lost(phase);
        std::printf("  %s period cost mean %.2f ms p95 %.2f max %.2f (%zu periods)  jobs dropped %llu  send thread CPU "
                    "%.1f%%  staying guests lost %llu frames (most by one %llu)\n",
                    label, f.meanMs, f.p95Ms, f.maxMs, f.periods,
                    static_cast<unsigned long long>(to.queueDropped - from.queueDropped), 100 * cpuSeconds / seconds,
                    static_cast<unsigned long long>(sum), static_cast<unsigned long long>(most));
    };
    std::printf("vanish: %zu of %zu guests vanish at once (their sockets close), %zu stay; 6 s before, 7 s after\n",
                vanishing, total, staying);
    print("before:      ", 1, m0, m1, send1 - send0, 6.0);
    print("first second:", 2, m1, paused, sendPaused - send1, 1.0);
    print("next 6 s:    ", 3, paused, m2, send2 - sendPaused, 6.0);
    const auto before = costs.figures(1);
    const auto first = costs.figures(2);
    std::printf("  unreachable reports %llu  guests paused 1 s after %lld  guests left after 7 s %zu  first second's "
                "period cost / before %.2fx (mean) %.2fx (p95)\n",
                static_cast<unsigned long long>(m2.unreachableReports - m1.unreachableReports),
                static_cast<long long>(paused.guestsSkipped), left,
                before.meanMs > 0 ? first.meanMs / before.meanMs : 0.0,
                before.p95Ms > 0 ? first.p95Ms / before.p95Ms : 0.0);
    std::fflush(stdout);
}

void printRow(const Row& row, const std::optional<Row>& empty, std::map<std::size_t, double>& perGuest) {
    std::printf("guests=%5zu  host CPU %6.2f%% of a core (user %6.2f%%)", row.guests, 100 * row.cpuCore,
                100 * row.userCore);
    if (row.guests > 0 && empty) {
        const double micros = (row.cpuCore - empty->cpuCore) * 1e6 / static_cast<double>(row.guests);
        perGuest[row.guests] = micros;
        std::printf("  per guest %6.2f CPU us/s", micros);
    }
    std::printf("  dropped jobs %llu  refused datagrams %llu  audio sent %llu received %llu\n",
                static_cast<unsigned long long>(row.dropped), static_cast<unsigned long long>(row.refused),
                static_cast<unsigned long long>(row.sent), static_cast<unsigned long long>(row.received));
    std::printf("              skipped frames RED %llu GREEN %llu BLUE %llu  re-anchors %llu/%llu/%llu  dropped frames "
                "%llu/%llu/%llu\n",
                static_cast<unsigned long long>(row.skipped[0]), static_cast<unsigned long long>(row.skipped[1]),
                static_cast<unsigned long long>(row.skipped[2]), static_cast<unsigned long long>(row.reanchors[0]),
                static_cast<unsigned long long>(row.reanchors[1]), static_cast<unsigned long long>(row.reanchors[2]),
                static_cast<unsigned long long>(row.droppedFrames[0]),
                static_cast<unsigned long long>(row.droppedFrames[1]),
                static_cast<unsigned long long>(row.droppedFrames[2]));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bench::raiseDescriptorLimit();
    OwnThreads own;
    own.add();
    const ToneFile tone;
    std::printf("Host threads' CPU with N phones on loopback (3 channels from the engine's sources: RED a chosen MP3, "
                "GREEN the sync-check click, BLUE the Crowd Queue; Opus 144 kbit/s; each phone: status, playback "
                "report, sync request each second); 10 s per row\n");
    std::vector<std::size_t> rows{0, 100, 300, 1000, 2000};
    std::vector<std::size_t> hogRows{1000, 2000};
    bool vanish = true;
    if (argc > 1) {
        rows.clear();
        hogRows.clear();
        vanish = false;
        bool hog = false;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--hog") {
                hog = true;
                continue;
            }
            if (std::string(argv[i]) == "--vanish") {
                vanish = true;
                continue;
            }
            (hog ? hogRows : rows).push_back(static_cast<std::size_t>(std::atoi(argv[i])));
        }
    }
    std::optional<Row> empty;
    std::map<std::size_t, double> perGuest;
    for (std::size_t guests : rows) {
        const auto row = run(guests, false, tone, own);
        if (!row) continue;
        if (guests == 0) empty = row;
        printRow(*row, empty, perGuest);
    }
    if (perGuest.contains(100) && perGuest.contains(2000) && perGuest[100] > 0) {
        std::printf("per guest at 2,000 / at 100: %.2fx\n", perGuest[2000] / perGuest[100]);
    }
    if (!hogRows.empty()) {
        std::printf("With a CPU hog on every core (%u busy threads):\n", std::max(1u, std::thread::hardware_concurrency()));
        std::map<std::size_t, double> hogPerGuest;
        for (std::size_t guests : hogRows) {
            if (const auto row = run(guests, true, tone, own)) printRow(*row, empty, hogPerGuest);
        }
    }
    if (vanish) vanishRow(2000, 10, tone, own);
    return 0;
}
