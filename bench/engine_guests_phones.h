#pragma once
// The guests' side of the engine benchmarks with phones on loopback: a real engine streaming its
// three channels from its own sources (BenchParty), phones that join it and talk as phones do
// (PhoneDriver), the chosen file they hear, and the benchmark's own threads, left out of the
// host's figures.
#include "audio/resources/audio_file_encoder.h"
#include "engine_bench_environment.h"
#include "engine/helpers/temp_defaults.h"
#include "engine/host_engine.h"
#include "network/helpers/scripted_peer.h"
#include "platform/thread_queue.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velvane::bench {

using namespace std::chrono_literals;
using network::testing::ScriptedPeer;

inline pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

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

inline const std::array<protocol::VelvaneAudioSource, 3> kSources{protocol::VelvaneAudioSource::chosenFile(),
                                                           protocol::VelvaneAudioSource::syncCheck(),
                                                           protocol::VelvaneAudioSource::crowdQueue()};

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
    // record: keep each phone's audio sequences, by the phase they arrived in (see phase()).
    PhoneDriver(std::vector<ScriptedPeer*> phones, std::size_t first, std::size_t total, OwnThreads& own,
                bool record = false)
        : phones_(std::move(phones)), first_(first), total_(total), record_(record), sequences_(phones_.size()),
          thread_([this, &own] {
              own.add();
              run();
          }) {}
    ~PhoneDriver() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t audioReceived() const { return audio_.load(); }
    void resetCount() { audio_ = 0; }
    // Audio arriving from now on is kept under this phase.
    void phase(int phase) { phase_ = phase; }
    // The frames a recording phone missed in a phase: the gaps between the first and the last
    // sequence it got then.
    std::uint64_t lostFrames(std::size_t phone, int phase) const {
        std::lock_guard lock(sequencesMutex_);
        const auto it = sequences_[phone].find(phase);
        if (it == sequences_[phone].end() || it->second.empty()) return 0;
        const auto& got = it->second;
        return (*got.rbegin() - *got.begin() + 1) - got.size();
    }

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
                        const auto& bytes = buffers[static_cast<std::size_t>(k)];
                        // The fifth byte of the header is the version, the sixth the kind.
                        if (messages[static_cast<std::size_t>(k)].msg_len > 13 &&
                            bytes[5] == protocol::rawValue(protocol::VelvaneMessageType::audio)) {
                            audio_.fetch_add(1, std::memory_order_relaxed);
                            if (record_) {
                                // The frame's sequence, where the audio packet puts it.
                                const auto sequence = static_cast<std::uint32_t>(bytes[10] | bytes[11] << 8 |
                                                                                 bytes[12] << 16 | bytes[13] << 24);
                                std::lock_guard lock(sequencesMutex_);
                                sequences_[events[static_cast<std::size_t>(e)].data.u64][phase_.load()].insert(sequence);
                            }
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
    const bool record_;
    std::atomic<int> phase_{0};
    mutable std::mutex sequencesMutex_;
    std::vector<std::map<int, std::set<std::uint32_t>>> sequences_;  // per phone, per phase
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> audio_{0};
    std::thread thread_;
};

// A real engine streaming its three channels from its own sources on loopback, for one row.
class BenchParty {
public:
    explicit BenchParty(const ToneFile& tone) : main_("main", platform::QueuePriority::userInteractive) {
        // BENCH_LOG set: the day log goes to stderr.
        auto env = loopbackEngineEnvironment(main_, factory_, *defaults_, [](const std::string& line) {
            if (std::getenv("BENCH_LOG")) std::fprintf(stderr, "%s\n", line.c_str());
        });
        main_.sync([&] {
            engine_ = engine::HostEngine::create(std::move(env));
            engine_->prepare();
            engine_->setDraftPartyName("Bench");
            engine_->startParty();
            engine_->edit(engine::StateGroup::party, [&](engine::HostPublishedState& s) { s.party.chosenFileURL = tone.path(); });
            engine_->edit(engine::StateGroup::channels, [&](engine::HostPublishedState& s) {
                for (std::size_t c = 0; c < 3; ++c) {
                    s.channels.channels[c].source = kSources[c];
                    s.channels.channels[c].isStreaming = true;
                }
            });
            engine_->channels().publishAudioSnapshot(
                {protocol::VelvaneChannel::red, protocol::VelvaneChannel::green, protocol::VelvaneChannel::blue}, false);
            // The engine's own sources, each on its paced thread, through the engine's frame gate.
            engine_->channels().reconcileSources();
            core_ = engine_->network();
        });
    }
    ~BenchParty() {
        core_.reset();
        main_.sync([&] { engine_.reset(); });
    }
    BenchParty(const BenchParty&) = delete;
    BenchParty& operator=(const BenchParty&) = delete;
    [[nodiscard]] network::HostNetworkCore& core() { return *core_; }

private:
    engine::ThreadQueueFactory factory_;
    platform::ThreadQueue main_;
    std::unique_ptr<platform::UserDefaults> defaults_ = engine::testing::freshDefaults();
    std::shared_ptr<engine::HostEngine> engine_;
    std::shared_ptr<network::HostNetworkCore> core_;
};

inline std::size_t subscribedGuests(network::HostNetworkCore& core) {
    std::int64_t n = 0;
    for (auto& [channel, count] : core.metricsSnapshot().guestsByChannel) n += count;
    return static_cast<std::size_t>(n);
}

inline void join(const std::vector<std::unique_ptr<ScriptedPeer>>& phones, std::size_t i) {
    phones[i]->hello();
    phones[i]->subscribe(static_cast<std::uint8_t>(i % 3));
}

// The phones, each bound to a socket of its own; phone i says hello and subscribes to channel
// i % 3.
inline std::vector<std::unique_ptr<ScriptedPeer>> makePhones(std::size_t count, std::uint16_t port) {
    std::vector<std::unique_ptr<ScriptedPeer>> phones;
    for (std::size_t i = 0; i < count; ++i) {
        phones.push_back(std::make_unique<ScriptedPeer>());
        phones.back()->target(port);
        join(phones, i);
        if (i % 50 == 49) std::this_thread::sleep_for(5ms);
    }
    return phones;
}

// The phones must already talk (a phone silent for 5 s is pruned, and joining thousands takes
// longer than that). A phone says hello again until it is answered: here every phone not yet
// on its channel, every 2 s, until all are in (at most 60 s). Whether all are.
inline bool joinAll(network::HostNetworkCore& core, const std::vector<std::unique_ptr<ScriptedPeer>>& phones) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto again = std::chrono::steady_clock::now() + 2s;
    int rounds = 0;
    while (subscribedGuests(core) < phones.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        if (std::chrono::steady_clock::now() < again) continue;
        again += 2s;
        ++rounds;
        std::set<protocol::Uuid> in;
        for (const auto& record : *core.guestsSnapshot()) {
            if (record.channel) in.insert(record.id);
        }
        std::size_t sent = 0;
        for (std::size_t i = 0; i < phones.size(); ++i) {
            if (in.contains(phones[i]->id())) continue;
            join(phones, i);
            if (++sent % 50 == 0) std::this_thread::sleep_for(5ms);
        }
    }
    if (rounds > 0) std::fprintf(stderr, "guests=%zu: hellos repeated %d times\n", phones.size(), rounds);
    if (subscribedGuests(core) == phones.size()) return true;
    std::printf("guests=%zu: only %zu subscribed (%zu in the guest list)\n", phones.size(), subscribedGuests(core),
                core.guestsSnapshot()->size());
    return false;
}

// The phones on `kDrivers` threads.
inline std::vector<std::unique_ptr<PhoneDriver>> drive(const std::vector<ScriptedPeer*>& phones, OwnThreads& own) {
    constexpr std::size_t kDrivers = 4;
    std::vector<std::unique_ptr<PhoneDriver>> drivers;
    for (std::size_t d = 0; d < kDrivers; ++d) {
        const std::size_t first = phones.size() * d / kDrivers;
        const std::size_t last = phones.size() * (d + 1) / kDrivers;
        std::vector<ScriptedPeer*> slice(phones.begin() + static_cast<std::ptrdiff_t>(first),
                                         phones.begin() + static_cast<std::ptrdiff_t>(last));
        drivers.push_back(std::make_unique<PhoneDriver>(std::move(slice), first, phones.size(), own));
    }
    return drivers;
}

inline std::vector<ScriptedPeer*> pointers(const std::vector<std::unique_ptr<ScriptedPeer>>& phones) {
    std::vector<ScriptedPeer*> all;
    for (const auto& phone : phones) all.push_back(phone.get());
    return all;
}

}  // namespace velvane::bench
