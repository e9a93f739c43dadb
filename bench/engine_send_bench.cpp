// The host engine's send path on real threads and real sockets on loopback: 1 and 3 streaming
// channels (one source each, Opus at 144 kbit/s), 10, 100, 500 and 1,000 subscribed guests
// spread over them, each guest a socket of its own.
//
// For each case it prints, per 20 ms frame period (one frame of every streaming channel):
//   - whole path: the CPU time of the engine's audio queue (snapshot, spectrum, encode, the
//     core's fragmenting), the fan-out's send thread and the network queue, with frames sent
//     every 20 ms from a source thread stamped with the host time of the call;
//   - encode: the same frames through one Opus encoder per channel, alone;
//   - send: the encoded frames handed to the network core on the engine's audio queue, every
//     channel's frame of a period together (datagrams + fan-out: the caller's share on the
//     audio queue, the send thread and the network queue, each also printed), alone, also per
//     datagram, beside a bare sendmmsg loop of the same datagrams to the same guests from one
//     socket, the two taking turns tick by tick;
//   - the lead at arrival (presentation time - arrival time, host clock) seen by one receiving
//     guest socket per channel during the whole-path rounds: median and p99 (99 % of frames
//     arrive at least this far ahead). It should sit just under the 750 ms buffer delay.
// CPU times come from each thread's own CPU clock. Between frames the benchmark waits for the
// send thread without polling whenever a period was handed to it, so every frame is out before
// the next (no queue drops); a period the audio queue sent itself is out already, and the idle
// send thread is not woken for nothing. Each figure is the median of interleaved rounds.
//
// Arguments: none for every row, or a channel count and a guest count for one row.

#include "bench_support.h"
#include "engine_bench_environment.h"
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/temp_defaults.h"
#include "engine/host_engine.h"
#include "network/frame_datagrams.h"
#include "network/helpers/scripted_peer.h"
#include "network/socket_address.h"
#include "platform/thread_queue.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using namespace velvane;
using namespace velvane::engine;
using namespace std::chrono_literals;
using network::testing::ScriptedPeer;

using bench::queueCpuSeconds;
using bench::raiseDescriptorLimit;
using bench::threadCpuSeconds;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void drain(const std::vector<std::unique_ptr<ScriptedPeer>>& guests, std::size_t from) {
    std::vector<std::uint8_t> buffer(2048);
    for (std::size_t i = from; i < guests.size(); ++i) {
        while (::recv(guests[i]->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {}
    }
}

// Reads the lead sockets on a thread of its own while recording, and keeps the leads. Between
// recordings it does not read (nor wait on the sockets), so neither the path alone nor the bare
// sendmmsg pays for waking it; the caller empties the lead sockets before the next recording.
class LeadReceiver {
public:
    explicit LeadReceiver(std::vector<int> fds) : fds_(std::move(fds)), thread_([this] { run(); }) {}
    ~LeadReceiver() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Off: returns once the reader has left the sockets alone.
    void record(bool on) {
        std::unique_lock lock(mutex_);
        recording_ = on;
        changed_.notify_all();
        if (!on) changed_.wait(lock, [&] { return !reading_; });
    }
    std::vector<double> leadsMs() {
        std::lock_guard lock(mutex_);
        return leads_;
    }

private:
    void run() {
        std::vector<pollfd> polls;
        for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                reading_ = false;
                changed_.notify_all();
                changed_.wait(lock, [&] { return stop_ || recording_; });
                if (stop_) return;
                reading_ = true;
            }
            if (::poll(polls.data(), polls.size(), 5) <= 0) continue;
            for (const auto& p : polls) {
                for (;;) {
                    const ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n < 0) break;
                    const auto arrival = platform::monotonicNowNs();
                    for (auto& message : protocol::VelvaneMessage::decodeAll(
                             std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
                        const auto* audio = message.as<protocol::VelvaneMessage::Audio>();
                        if (!audio) continue;
                        const double lead =
                            (static_cast<double>(audio->packet.presentationNs) - static_cast<double>(arrival)) / 1e6;
                        std::lock_guard lock(mutex_);
                        leads_.push_back(lead);
                    }
                }
            }
        }
    }

    std::vector<int> fds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool recording_ = false;
    bool reading_ = false;
    std::vector<double> leads_;
    std::thread thread_;
};

const std::array<protocol::VelvaneAudioSource, 3> kSources{protocol::VelvaneAudioSource::system(),
                                                           protocol::VelvaneAudioSource::syncCheck(),
                                                           protocol::VelvaneAudioSource::crowdQueue()};

void run(std::size_t channels, std::size_t guestCount) {
    ThreadQueueFactory factory;
    platform::ThreadQueue main("main", platform::QueuePriority::userInteractive);
    auto defaults = testing::freshDefaults();
    auto env = bench::loopbackEngineEnvironment(main, factory, *defaults);
    std::shared_ptr<HostEngine> engine;
    // No preparation: no timers, so the guests are not pruned while the benchmark runs.
    main.sync([&] {
        engine = HostEngine::create(std::move(env));
        engine->setDraftPartyName("Bench");
        engine->startParty();
        engine->edit(StateGroup::channels, [&](HostPublishedState& s) {
            for (std::size_t c = 0; c < channels; ++c) {
                s.channels.channels[c].source = kSources[c];
                s.channels.channels[c].isStreaming = true;
            }
        });
        engine->channels().publishAudioSnapshot({VelvaneChannel::red, VelvaneChannel::green, VelvaneChannel::blue}, false);
    });
    std::shared_ptr<network::HostNetworkCore> core;
    main.sync([&] { core = engine->network(); });

    // Guest i listens to channel i % channels; guests 0 .. channels-1 are the lead sockets.
    std::vector<std::unique_ptr<ScriptedPeer>> guests;
    for (std::size_t i = 0; i < guestCount; ++i) {
        guests.push_back(std::make_unique<ScriptedPeer>());
        guests.back()->target(core->port());
        guests.back()->hello();
        guests.back()->subscribe(static_cast<std::uint8_t>(i % channels));
        if (i % 50 == 49) std::this_thread::sleep_for(2ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        std::int64_t n = 0;
        for (auto& [channel, count] : core->metricsSnapshot().guestsByChannel) n += count;
        if (static_cast<std::size_t>(n) == guestCount) break;
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("channels=%zu guests=%zu: only %lld subscribed\n", channels, guestCount,
                        static_cast<long long>(n));
            main.sync([&] { engine.reset(); });
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);  // the welcome messages
    drain(guests, 0);

    std::vector<int> leadFds;
    for (std::size_t c = 0; c < channels; ++c) leadFds.push_back(guests[c]->fd());
    LeadReceiver receiver(leadFds);

    auto& audioQueue = engine->queues().audio;
    auto& sendQueue = engine->queues().send;
    auto& netQueue = engine->queues().network;
    // Waits for the send thread when the period's datagrams (one a guest) are not all dealt
    // with: it has them, or a drain is still under way.
    const auto waitForSendThread = [&](std::uint64_t packetsBefore) {
        if (core->metricsSnapshot().packetsSent - packetsBefore < guestCount) sendQueue.sync([] {});
    };
    std::size_t sample = 0;
    std::vector<std::vector<std::uint8_t>> frames(channels);
    const auto nextFrames = [&] {
        for (std::size_t c = 0; c < channels; ++c) frames[c] = bench::toneFrame(220.0 * static_cast<double>(c + 1), sample);
        sample += 960;
    };

    // Warm-up: encoders made, first-use costs out of the figures.
    for (int i = 0; i < 5; ++i) {
        nextFrames();
        for (std::size_t c = 0; c < channels; ++c)
            EngineTestAccess::sendFrame(*engine, kSources[c], frames[c], platform::monotonicNowNs());
        sendQueue.sync([] {});
    }

    constexpr int kRounds = 7;
    constexpr int kTicks = 50;  // one second of frames per round
    std::vector<double> whole, encode, send, batched;
    std::vector<double> sendCaller, sendThread, sendNetwork;  // the send's three shares
    std::vector<std::unique_ptr<audio::OpusEncoder>> encoders;
    for (std::size_t c = 0; c < channels; ++c) encoders.push_back(audio::OpusEncoder::make(144000, true).value());
    std::vector<std::vector<std::uint8_t>> packets(channels);
    std::uint32_t sequence = 1;

    // Datagrams per tick: each channel's frame (one Opus packet, one fragment) to each of its guests.
    std::vector<std::vector<std::uint8_t>> datagrams(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        nextFrames();
        const auto packet = encoders[c]->encodeInPlace(frames[c]);
        datagrams[c] = protocol::VelvaneMessage(protocol::VelvaneMessage::Audio{protocol::VelvaneAudioPacket{
                                                    static_cast<std::uint8_t>(c), 1, 1, 0, 0, 1,
                                                    std::vector<std::uint8_t>(packet.begin(), packet.end())}})
                           .encode()
                           .value();
    }
    // Every guest but the lead sockets (they carry only the path's frames).
    const int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::size_t bareCount = guestCount - channels;
    std::vector<mmsghdr> messages(bareCount);
    std::vector<iovec> iov(bareCount);
    for (std::size_t k = 0; k < bareCount; ++k) {
        const std::size_t i = k + channels;
        const auto& datagram = datagrams[i % channels];
        iov[k] = {const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
        messages[k] = {};
        messages[k].msg_hdr.msg_iov = &iov[k];
        messages[k].msg_hdr.msg_iovlen = 1;
        messages[k].msg_hdr.msg_name = const_cast<sockaddr_storage*>(&guests[i]->address());
        messages[k].msg_hdr.msg_namelen = network::sockaddrLength(guests[i]->address());
    }

    for (int round = 0; round < kRounds; ++round) {
        // The whole path, paced at 20 ms like a source. The lead sockets are emptied too: their
        // reader is idle between recordings.
        drain(guests, 0);
        receiver.record(true);
        {
            const double a0 = queueCpuSeconds(audioQueue), s0 = queueCpuSeconds(sendQueue),
                         n0 = queueCpuSeconds(netQueue);
            auto due = std::chrono::steady_clock::now();
            for (int t = 0; t < kTicks; ++t) {
                std::this_thread::sleep_until(due);
                due += 20ms;
                nextFrames();
                const auto packets = core->metricsSnapshot().packetsSent;
                for (std::size_t c = 0; c < channels; ++c) {
                    EngineTestAccess::sendFrame(*engine, kSources[c], frames[c], platform::monotonicNowNs());
                }
                waitForSendThread(packets);
            }
            whole.push_back((queueCpuSeconds(audioQueue) - a0) + (queueCpuSeconds(sendQueue) - s0) +
                            (queueCpuSeconds(netQueue) - n0));
        }
        receiver.record(false);

        // Encoding alone.
        {
            const double t0 = threadCpuSeconds();
            for (int t = 0; t < kTicks; ++t) {
                nextFrames();
                for (std::size_t c = 0; c < channels; ++c) {
                    const auto packet = encoders[c]->encodeInPlace(frames[c]);
                    packets[c].assign(packet.begin(), packet.end());
                }
            }
            encode.push_back(threadCpuSeconds() - t0);
        }

        // Sending alone (the core's fragmenting and fan-out) and a bare sendmmsg of the same
        // datagrams, in turn tick by tick, so that both meet the machine in the same state.
        drain(guests, channels);
        {
            const double s0 = queueCpuSeconds(sendQueue), n0 = queueCpuSeconds(netQueue);
            double caller = 0;
            double bare = 0;
            std::array<std::shared_ptr<const network::FrameDatagrams>, 3> period;
            for (int t = 0; t < kTicks; ++t, ++sequence) {
                const auto before = core->metricsSnapshot().packetsSent;
                // The period's frames, each written into its own datagram buffer, handed over
                // together on the audio queue as the send path does.
                audioQueue.sync([&] {
                    const double c0 = threadCpuSeconds();
                    for (std::size_t c = 0; c < channels; ++c) {
                        period[c] = network::FrameDatagrams::copyOf(static_cast<VelvaneChannel>(c), sequence,
                                                                    platform::monotonicNowNs() + 750'000'000,
                                                                    packets[c], 1);
                    }
                    core->sendAudio(std::span(period.data(), channels));
                    caller += threadCpuSeconds() - c0;
                });
                waitForSendThread(before);

                const double b0 = threadCpuSeconds();
                std::size_t sent = 0;
                while (sent < bareCount) {
                    const int n = ::sendmmsg(plain, messages.data() + sent,
                                             static_cast<unsigned>(std::min<std::size_t>(256, bareCount - sent)), 0);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                bare += threadCpuSeconds() - b0;
            }
            const double s1 = queueCpuSeconds(sendQueue), n1 = queueCpuSeconds(netQueue);
            send.push_back(caller + (s1 - s0) + (n1 - n0));
            sendCaller.push_back(caller);
            sendThread.push_back(s1 - s0);
            sendNetwork.push_back(n1 - n0);
            batched.push_back(bare);
        }
    }
    ::close(plain);

    auto leads = receiver.leadsMs();
    std::sort(leads.begin(), leads.end());
    const double leadMedian = leads.empty() ? 0 : leads[leads.size() / 2];
    const double leadP99 = leads.empty() ? 0 : leads[leads.size() / 100];
    const auto perTickUs = [&](const std::vector<double>& v) { return median(v) * 1e6 / kTicks; };
    const double perDatagramSend = perTickUs(send) / static_cast<double>(guestCount);
    const double perDatagramBare = perTickUs(batched) / static_cast<double>(bareCount);
    std::printf(
        "channels=%zu guests=%5zu  whole %8.1f us/frame (%5.2f%% core)  encode %6.1f us  send %8.1f us"
        " (caller %.1f, send thread %.1f, network queue %.1f)"
        "  send %.3f us/datagram vs sendmmsg %.3f (%.2fx)  lead median %.2f ms p99 %.2f ms (%zu frames)\n",
        channels, guestCount, perTickUs(whole), perTickUs(whole) / 200.0, perTickUs(encode), perTickUs(send),
        perTickUs(sendCaller), perTickUs(sendThread), perTickUs(sendNetwork),
        perDatagramSend, perDatagramBare, perDatagramBare > 0 ? perDatagramSend / perDatagramBare : 0.0, leadMedian,
        leadP99, leads.size());
    std::fflush(stdout);
    main.sync([&] { engine.reset(); });
}

}  // namespace

// Arguments: none for every row, or a channel count and a guest count for one row.
int main(int argc, char** argv) {
    raiseDescriptorLimit();
    std::printf("Send path per 20 ms frame period (CPU time; buffer delay 750 ms; Opus 144 kbit/s)\n");
    if (argc == 3) {
        run(std::strtoul(argv[1], nullptr, 10), std::strtoul(argv[2], nullptr, 10));
        return 0;
    }
    for (std::size_t channels : {1u, 3u}) {
        for (std::size_t guests : {10u, 100u, 500u, 1000u}) run(channels, guests);
    }
    return 0;
}
