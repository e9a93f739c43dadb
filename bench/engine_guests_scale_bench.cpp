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

#include "audio/resources/audio_file_encoder.h"
#include "bench_support.h"
#include "engine_bench_environment.h"
#include "engine/helpers/temp_defaults.h"
#include "engine/host_engine.h"
#include "network/helpers/scripted_peer.h"
#include "network/socket_address.h"
#include "platform/thread_priority.h"
#include "platform/thread_queue.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace velvane;
using namespace velvane::engine;
using namespace std::chrono_literals;
using network::testing::ScriptedPeer;

namespace {

pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The benchmark's own threads, left out of the host's figures.
class OwnThreads {
public:
    void add() {
        std::lock_guard lock(mutex_);
        tids_.insert(currentTid());
    }
    bool contains(pid_t tid) const {
        std::lock_guard lock(mutex_);
        return tids_.contains(tid);
    }

private:
    mutable std::mutex mutex_;
    std::set<pid_t> tids_;
};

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

const std::array<protocol::VelvaneAudioSource, 3> kSources{protocol::VelvaneAudioSource::chosenFile(),
                                                           protocol::VelvaneAudioSource::syncCheck(),
                                                           protocol::VelvaneAudioSource::crowdQueue()};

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

// The chosen file: 10 s of a 440 Hz tone as a 44.1 kHz MP3, removed at exit.
class ToneFile {
public:
    ToneFile() : path_(std::filesystem::temp_directory_path() / ("velvane-bench-" + std::to_string(::getpid()) + ".mp3")) {
        constexpr int kRate = 44100;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate) * 10 * 2);
        for (std::size_t i = 0; i < samples.size() / 2; ++i) {
            const auto v = static_cast<std::int16_t>(
                std::lround(12000.0 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate)));
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        audio::AudioFileEncoding encoding;
        encoding.kind = audio::EncodedFileKind::mp3;
        encoding.sampleRate = kRate;
        if (auto written = audio::writeAudioFile(path_, encoding, samples); !written.ok()) {
            std::fprintf(stderr, "could not write %s: %s\n", path_.c_str(), written.error().message.c_str());
        }
    }
    ~ToneFile() {
        std::error_code error;
        std::filesystem::remove(path_, error);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Phones on one thread: each sends its three messages once a second at its own offset into
// the second, and reads everything that arrives.
class PhoneDriver {
public:
    PhoneDriver(std::vector<ScriptedPeer*> phones, std::size_t first, std::size_t total, OwnThreads& own)
        : phones_(std::move(phones)), first_(first), total_(total), thread_([this, &own] {
              own.add();
              run();
          }) {}
    ~PhoneDriver() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t audioReceived() const { return audio_.load(); }
    void resetCount() { audio_ = 0; }

private:
    void run() {
        const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < phones_.size(); ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, phones_[i]->fd(), &event);
        }
        constexpr unsigned kBatch = 32;
        std::vector<std::array<std::uint8_t, 2048>> buffers(kBatch);
        std::vector<iovec> iov(kBatch);
        std::vector<mmsghdr> messages(kBatch);
        for (unsigned k = 0; k < kBatch; ++k) {
            iov[k] = {buffers[k].data(), buffers[k].size()};
            messages[k] = {};
            messages[k].msg_hdr.msg_iov = &iov[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        std::vector<epoll_event> events(256);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::chrono::steady_clock::time_point> due(phones_.size());
        for (std::size_t i = 0; i < phones_.size(); ++i) {
            due[i] = start + std::chrono::microseconds(1'000'000 * (first_ + i) / std::max<std::size_t>(total_, 1));
        }
        std::uint32_t round = 0;
        while (!stop_) {
            const auto now = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < phones_.size(); ++i) {
                if (due[i] > now) continue;
                due[i] += 1s;
                const auto& phone = *phones_[i];
                const auto channel = static_cast<std::uint8_t>((first_ + i) % 3);
                phone.send(protocol::VelvaneMessage::Status{phone.id(), 1'000 + round, 4'000'000, 8});
                protocol::VelvaneMessage::StreamStatus report;
                report.guestID = phone.id();
                report.offsetNs = 1'000 + round;
                report.rttNs = 4'000'000;
                report.sampleCount = 8;
                report.channel = channel;
                report.packetsExpected = 50 * round;
                report.bufferMs = 750;
                report.framesPlayed = 50 * round;
                report.headphoneRoute = "Speaker";
                phone.send(report);
                phone.syncRequest(static_cast<std::uint64_t>(platform::monotonicNowNs()));
                ++round;
            }
            const int ready = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 2);
            for (int e = 0; e < ready; ++e) {
                const int fd = phones_[events[static_cast<std::size_t>(e)].data.u64]->fd();
                for (;;) {
                    const int n = ::recvmmsg(fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
                    if (n <= 0) break;
                    for (int k = 0; k < n; ++k) {
                        // The fifth byte of the header is the version, the sixth the kind.
                        if (messages[static_cast<std::size_t>(k)].msg_len > 5 &&
                            buffers[static_cast<std::size_t>(k)][5] ==
                                protocol::rawValue(protocol::VelvaneMessageType::audio)) {
                            audio_.fetch_add(1, std::memory_order_relaxed);
                        }
                    }
                }
            }
        }
        ::close(epoll);
    }

    std::vector<ScriptedPeer*> phones_;
    std::size_t first_;
    std::size_t total_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> audio_{0};
    std::thread thread_;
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
    ThreadQueueFactory factory;
    platform::ThreadQueue main("main", platform::QueuePriority::userInteractive);
    auto defaults = testing::freshDefaults();
    // BENCH_LOG set: the day log goes to stderr.
    auto env = bench::loopbackEngineEnvironment(main, factory, *defaults, [](const std::string& line) {
        if (std::getenv("BENCH_LOG")) std::fprintf(stderr, "%s\n", line.c_str());
    });
    std::shared_ptr<HostEngine> engine;
    main.sync([&] {
        engine = HostEngine::create(std::move(env));
        engine->prepare();
        engine->setDraftPartyName("Bench");
        engine->startParty();
        engine->edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileURL = tone.path(); });
        engine->edit(StateGroup::channels, [&](HostPublishedState& s) {
            for (std::size_t c = 0; c < 3; ++c) {
                s.channels.channels[c].source = kSources[c];
                s.channels.channels[c].isStreaming = true;
            }
        });
        engine->channels().publishAudioSnapshot({VelvaneChannel::red, VelvaneChannel::green, VelvaneChannel::blue}, false);
        // The engine's own sources, each on its paced thread, through the engine's frame gate.
        engine->channels().reconcileSources();
    });
    std::shared_ptr<network::HostNetworkCore> core;
    main.sync([&] { core = engine->network(); });

    std::optional<Row> row;
    {
        std::vector<std::unique_ptr<ScriptedPeer>> phones;
        for (std::size_t i = 0; i < guestCount; ++i) {
            phones.push_back(std::make_unique<ScriptedPeer>());
            phones.back()->target(core->port());
            phones.back()->hello();
            phones.back()->subscribe(static_cast<std::uint8_t>(i % 3));
            if (i % 50 == 49) std::this_thread::sleep_for(5ms);
        }
        // The phones talk from the start: a phone silent for 5 s is pruned, and joining
        // thousands takes longer than that.
        constexpr std::size_t kDrivers = 4;
        std::vector<std::unique_ptr<PhoneDriver>> drivers;
        for (std::size_t d = 0; d < kDrivers; ++d) {
            std::vector<ScriptedPeer*> slice;
            const std::size_t first = guestCount * d / kDrivers;
            const std::size_t last = guestCount * (d + 1) / kDrivers;
            for (std::size_t i = first; i < last; ++i) slice.push_back(phones[i].get());
            drivers.push_back(std::make_unique<PhoneDriver>(std::move(slice), first, guestCount, own));
        }
        const auto subscribed = [&] {
            std::int64_t n = 0;
            for (auto& [channel, count] : core->metricsSnapshot().guestsByChannel) n += count;
            return static_cast<std::size_t>(n);
        };
        // A phone says hello again until it is answered; here: every phone not yet on its
        // channel, every 2 s, until all are in.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto again = std::chrono::steady_clock::now() + 2s;
        int rounds = 0;
        while (subscribed() < guestCount && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            if (std::chrono::steady_clock::now() < again) continue;
            again += 2s;
            ++rounds;
            std::set<protocol::Uuid> in;
            for (const auto& record : *core->guestsSnapshot()) {
                if (record.channel) in.insert(record.id);
            }
            std::size_t sent = 0;
            for (std::size_t i = 0; i < guestCount; ++i) {
                if (in.contains(phones[i]->id())) continue;
                phones[i]->hello();
                phones[i]->subscribe(static_cast<std::uint8_t>(i % 3));
                if (++sent % 50 == 0) std::this_thread::sleep_for(5ms);
            }
        }
        if (rounds > 0) std::fprintf(stderr, "guests=%zu: hellos repeated %d times\n", guestCount, rounds);
        if (subscribed() != guestCount) {
            std::printf("guests=%zu: only %zu subscribed (%zu in the guest list)\n", guestCount, subscribed(),
                        core->guestsSnapshot()->size());
        } else {
            std::optional<CpuHog> hogs;
            if (hog) hogs.emplace(own);
            std::this_thread::sleep_for(3s);
            const auto before = core->metricsSnapshot();
            for (auto& driver : drivers) driver->resetCount();
            const HostCpu cpu0 = hostCpu(own);
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(10s);
            const HostCpu cpu1 = hostCpu(own);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const auto after = core->metricsSnapshot();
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
            drivers.clear();
        }
    }
    main.sync([&] { engine.reset(); });
    return row;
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
    if (argc > 1) {
        rows.clear();
        hogRows.clear();
        bool hog = false;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--hog") {
                hog = true;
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
    return 0;
}
