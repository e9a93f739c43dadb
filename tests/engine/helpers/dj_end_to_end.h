#pragma once
// Pieces for running a DJ engine beside a host engine in one test process, on the host
// fixture's VirtualTimeLoop and on loopback:
//   - LoopbackDirectory: an in-process DNS-SD daemon. The host's core publishes its party in
//     it, the DJ's party discovery browses it and resolves each party to 127.0.0.1 and the
//     published port; a withdrawn party is reported removed.
//   - DJSide: a DJ engine whose capture the test feeds, whose network probe names loopback and
//     whose discovery is the directory; its queues are the loop's, its main queue the host's.
//   - tone helpers: a tone as 20 ms PCM16 frames, and the dominant frequency of decoded PCM.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dj/role/dj_engine.h"
#include "dj/role/dns_sd_party_discovery.h"
#include "network/dns_sd_backend.h"
#include "platform/virtual_time_loop.h"

namespace velvane::engine::testing {

// The service map and browse list have no lock, so calls into the directory and the ending of
// registrations must not overlap. A registration's handle calls back into the directory, which
// therefore has to outlive it.
class LoopbackDirectory final : public network::DnsSdBackend {
public:
    // Events are posted to owner (the main queue), never run inside the call.
    void bind(platform::TaskQueue& owner) { owner_ = &owner; }

    std::unique_ptr<network::DnsSdBrowse> browse(const std::string& type, const std::string& domain,
                                                 network::DnsSdBrowseEvents events) override {
        // A name-only browse is an instance browse with the record cut down to its name. onRemoved
        // stays empty here, and Browse::removed() checks for that, so a withdrawal passes such a
        // browse silently.
        network::DnsSdInstanceEvents byRecord;
        byRecord.onFound = [onFound = std::move(events.onFound)](const network::DnsSdInstanceRecord& record) {
            if (onFound) onFound(record.name);
        };
        byRecord.onFailed = std::move(events.onFailed);
        return browseInstances(type, domain, std::move(byRecord));
    }
    std::unique_ptr<network::DnsSdBrowse> browseInstances(const std::string& type, const std::string&,
                                                          network::DnsSdInstanceEvents events) override {
        auto record = std::make_shared<Browse>(Browse{type, std::move(events)});
        // The record joins the list before the known services are replayed, so later publishes
        // reach it too. It stays listed after its handle ends; from then on only the cleared alive
        // flag keeps its events from running.
        browses_.push_back(record);
        for (const auto& [id, service] : services_) {
            if (service.type == type) post(record->alive, [record, name = service.name] { record->found(name); });
        }
        return std::make_unique<Handle>(record->alive, [] {});
    }
    std::unique_ptr<network::DnsSdRegistration> publish(const std::string& name, const std::string& type,
                                                        const std::string&, std::uint16_t port,
                                                        network::DnsSdRegistrationEvents events) override {
        // Services are keyed by a fresh id, not by name, so publishing the same name twice keeps
        // two entries and each handle withdraws its own.
        const auto id = nextID_++;
        services_[id] = Service{name, type, port};
        auto alive = std::make_shared<std::atomic<bool>>(true);
        post(alive, [events, name] {
            if (events.onPublished) events.onPublished(name);
        });
        // These events carry the browse's flag, not the registration's. If the registration ends
        // before the queue runs, its onPublished is dropped, but browsers are still posted the
        // found and then the removed.
        for (const auto& browse : browses_) {
            if (browse->type == type) post(browse->alive, [browse, name] { browse->found(name); });
        }
        return std::make_unique<Handle>(alive, [this, id] { withdraw(id); });
    }
    // The callback is dropped: availability never changes in this directory.
    std::unique_ptr<network::DnsSdWatch> watchAvailability(std::function<void()>) override {
        struct Watch final : network::DnsSdWatch {};
        return std::make_unique<Watch>();
    }
    std::unique_ptr<network::DnsSdResolve> resolveIPv4(const std::string& name, const std::string& type,
                                                       const std::string&, network::DnsSdResolveEvents events) override {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        // The port is looked up now and carried in the posted event, so a service withdrawn before
        // that event runs still resolves. Ids ascend in the map, so among services of equal name
        // and type the latest published wins.
        std::optional<std::uint16_t> port;
        for (const auto& [id, service] : services_) {
            if (service.name == name && service.type == type) port = service.port;
        }
        post(alive, [events, name, port] {
            if (port) {
                events.onResolved(network::DnsSdResolved{name, "127.0.0.1", *port});
            } else {
                events.onFailed(network::DnsSdError{network::DnsSdErrorKind::failed, -1, "no such service"});
            }
        });
        struct Resolve final : network::DnsSdResolve {
            explicit Resolve(std::shared_ptr<std::atomic<bool>> a) : alive(std::move(a)) {}
            // Ending the resolve before its posted answer runs cancels the answer.
            ~Resolve() override { alive->store(false); }
            std::shared_ptr<std::atomic<bool>> alive;
        };
        return std::make_unique<Resolve>(alive);
    }

    [[nodiscard]] std::size_t published() const { return services_.size(); }

private:
    struct Service {
        std::string name, type;
        std::uint16_t port = 0;
    };
    struct Browse {
        std::string type;
        network::DnsSdInstanceEvents events;
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
        // Every service of this directory is seen on loopback over IPv4.
        void found(const std::string& name) const {
            if (events.onFound) events.onFound(network::DnsSdInstanceRecord{name, 1, 0});
        }
        void removed(const std::string& name) const {
            if (events.onRemoved) events.onRemoved(network::DnsSdInstanceRecord{name, 1, 0});
        }
    };
    // One handle serves both browses and registrations. The flag is cleared before onEnd_ runs, so
    // the owner's own pending events are silenced first; a browse passes an empty onEnd_, a
    // registration passes its withdrawal.
    class Handle final : public network::DnsSdBrowse, public network::DnsSdRegistration {
    public:
        Handle(std::shared_ptr<std::atomic<bool>> alive, std::function<void()> onEnd)
            : alive_(std::move(alive)), onEnd_(std::move(onEnd)) {}
        ~Handle() override {
            alive_->store(false);
            onEnd_();
        }

    private:
        std::shared_ptr<std::atomic<bool>> alive_;
        std::function<void()> onEnd_;
    };

    void withdraw(std::uint64_t id) {
        const auto it = services_.find(id);
        if (it == services_.end()) return;
        // Copied because the erase below destroys the entry, while its type and name are still
        // needed to tell the browses.
        const Service service = it->second;
        services_.erase(it);
        for (const auto& browse : browses_) {
            if (browse->type == service.type) post(browse->alive, [browse, name = service.name] { browse->removed(name); });
        }
    }
    void post(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> fn) {
        // The flag is tested when the task runs, not when it is posted. That is what lets a handle
        // cancel events already in the queue.
        owner_->post([alive, fn = std::move(fn)] {
            if (alive->load()) fn();
        });
    }

    platform::TaskQueue* owner_ = nullptr;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, Service> services_;
    std::vector<std::shared_ptr<Browse>> browses_;
};

// The DJ's sound as the test feeds it.
class FedCapture final : public dj::DJCaptureDevice {
public:
    platform::BasicStatus<audio::CaptureStartError> start() override {
        running = true;
        return {};
    }
    void stop() override { running = false; }
    void feed(std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
        // The callback runs directly on the feeding thread. Frames fed before start() or after
        // stop() are dropped, not kept for later.
        if (running && onFrame) onFrame(frame, captureNs);
    }
    std::atomic<bool> running{false};
};

class GrantedAccess final : public dj::DJPermissionProbe {
public:
    audio::ScreenCaptureProbe preflight() override { return probe(); }
    audio::ScreenCaptureProbe probe() override { return {audio::ScreenCaptureAccess::granted, {}}; }
};

class LoopbackNetwork final : public dj::DJNetworkProbe {
public:
    std::optional<std::string> wifiName() override { return std::nullopt; }
    int rssiDbm() override { return 0; }
    std::optional<std::string> localIPv4() override { return std::string("127.0.0.1"); }
    bool isDifferentSubnet(const std::optional<std::string>&, const std::optional<std::string>&) override {
        return false;
    }
};

struct DJSide {
    DJSide(platform::VirtualTimeLoop& loop, platform::TaskQueue& main, network::DnsSdBackend& directory) {
        dj::DJEnvironment env;
        env.mainQueue = &main;
        env.makeQueue = [this, &loop](std::string label, platform::QueuePriority priority) -> platform::TaskQueue& {
            auto& queue = loop.makeQueue(std::move(label), priority);
            // The engine asks for its queues by label, so the net queue is picked out here for
            // failLink(). The label is read from the queue because the string has been moved away.
            if (queue.label() == dj::kDJNetQueueLabel) net = &queue;
            return queue;
        };
        env.clock = &loop.clock();
        env.wallClock = &loop.clock();
        auto device = std::make_unique<FedCapture>();
        // Taken before ownership moves into the environment; the pointer is good only as long as
        // the engine side keeps the device.
        capture = device.get();
        env.capture = std::move(device);
        env.permission = std::make_unique<GrantedAccess>();
        env.network = std::make_unique<LoopbackNetwork>();
        env.discovery = std::make_unique<dj::DnsSdPartyDiscovery>(directory, main);
        env.machineName = [] { return std::string("booth-pc"); };
        // A constant draw keeps whatever the engine derives from it repeatable.
        env.random01 = [] { return 0.5; };
        main.sync([&] { engine = std::make_unique<dj::DJEngine>(std::move(env)); });
        mainQueue = &main;
    }
    ~DJSide() {
        // The engine is destroyed on the main queue, where it was also built and where the other
        // calls here reach it, except failLink().
        mainQueue->sync([&] { engine.reset(); });
    }
    // makeQueue captures this, so a copy would leave the engine's callback pointing at the other
    // object.
    DJSide(const DJSide&) = delete;
    DJSide& operator=(const DJSide&) = delete;

    [[nodiscard]] dj::DJEngineState state() {
        dj::DJEngineState copy;
        mainQueue->sync([&] { copy = engine->state(); });
        return copy;
    }
    void onMain(const std::function<void(dj::DJEngine&)>& fn) {
        mainQueue->sync([&] { fn(*engine); });
    }

    // The link fails as a lost network would make it: the current connection reports failed.
    void failLink() {
        // The connection is read in the same net-queue job that reports the failure, so the report
        // names the connection current at that moment.
        net->sync([&] {
            engine->linkStateChanged(
                {dj::DJLinkState::failed, engine->currentConnection(), true, platform::Error{"Network is down", 100}});
        });
    }

    FedCapture* capture = nullptr;
    platform::TaskQueue* net = nullptr;  // the DJ engine's net queue
    std::unique_ptr<dj::DJEngine> engine;
    platform::TaskQueue* mainQueue = nullptr;
};

// A sine tone of `hz` at amplitude `level`, on both sides, as consecutive 20 ms frames.
class ToneFrames {
public:
    // The level is in PCM16 units, so it must stay within 32767 for the samples to fit. n_ runs on
    // across calls, which keeps the wave unbroken from one frame to the next.
    ToneFrames(double hz, double level) : hz_(hz), level_(level) {}
    std::vector<std::uint8_t> next() {
        std::vector<std::uint8_t> frame(audio::kPCMFrameBytes);
        for (std::size_t i = 0; i < audio::kPCMFrameSampleFrames; ++i, ++n_) {
            const auto s = static_cast<std::int16_t>(
                std::lround(level_ * std::sin(2 * M_PI * hz_ * static_cast<double>(n_) / audio::kPCMSampleRate)));
            // Unsigned, so the split into low byte first, then high byte, is plain: -2 becomes
            // 0xFFFE and is stored as FE FF. Sample frame 1, right side, lands at bytes 6 and 7.
            const auto u = static_cast<std::uint16_t>(s);
            for (std::size_t c = 0; c < 2; ++c) {
                frame[(i * 2 + c) * 2] = static_cast<std::uint8_t>(u & 0xFF);
                frame[(i * 2 + c) * 2 + 1] = static_cast<std::uint8_t>(u >> 8);
            }
        }
        return frame;
    }

private:
    double hz_;
    double level_;
    std::uint64_t n_ = 0;
};

// The frequency (in steps of `step` Hz between `from` and `to`) with the most energy in the
// left channel of interleaved stereo PCM16.
inline double dominantFrequency(const std::vector<std::uint8_t>& pcm, double from = 100, double to = 4000,
                                double step = 10) {
    std::vector<double> left;
    // Four bytes make one stereo sample frame, and an incomplete tail is skipped: 6 bytes give one
    // left sample. FE FF reads back as 65534, which the cast turns into -2.
    for (std::size_t i = 0; i + 3 < pcm.size(); i += 4) {
        left.push_back(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)));
    }
    double best = 0;
    // Below any real power, so the first frequency tried always takes the lead. Silent or empty
    // input therefore returns `from`, 100 by default, and not 0; on equal power the lower
    // frequency stays.
    double bestPower = -1;
    for (double f = from; f <= to; f += step) {
        double re = 0;
        double im = 0;
        for (std::size_t n = 0; n < left.size(); ++n) {
            // Each candidate is correlated with both a cosine and a sine, and the squares are
            // summed, so the tone is found whatever phase it starts in. The defaults try 391
            // frequencies over every sample, so long recordings cost time.
            const double phase = 2 * M_PI * f * static_cast<double>(n) / audio::kPCMSampleRate;
            re += left[n] * std::cos(phase);
            im -= left[n] * std::sin(phase);
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace velvane::engine::testing
