#pragma once
// A host engine whose sources are fakes the test steers: a scripted system-audio tap, an
// in-memory file decoder, a recording-access answer the test sets, and source threads that
// are parked (they start, but wait until the end of the test without delivering a frame), so
// the test alone decides which frames reach the send path, by calling the sources' own frame
// callbacks. With Threads::free the source threads run on real time instead (a file that
// cannot be opened then fails on its thread, as it would in the app).
//
//   SourcesFixture s;
//   s.prepareLive();                         // prepared, live mode (no party needed)
//   s.setChannel(VelvaneChannel::red, VelvaneAudioSource::system());
//   s.f.onMain([](HostEngine& e) { e.channels().startChannel(VelvaneChannel::red); });
//   s.f.runDue();                            // the sources queue's jobs, then their reports
//
// Teardown stops every source before the parked threads are let go, so none delivers then.

#include "audio/helpers/fake_audio_file_decoder.h"
#include "audio/helpers/fake_system_audio_tap.h"
#include "engine/helpers/engine_fixture.h"
#include "platform/helpers/temp_folder.h"

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace velvane::engine::testing {

// Source threads wait here from their first step until release().
class ThreadPark {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return released_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class ParkedWaiter final : public platform::PacingWaiter {
public:
    explicit ParkedWaiter(ThreadPark& park) : park_(park), inner_(platform::makeSystemPacingWaiter()) {}
    void sleepUntil(platform::HostNanos deadlineNs) override {
        park_.wait();
        inner_->sleepUntil(deadlineNs);
    }
    void waitForSignal(std::chrono::nanoseconds timeout) override {
        park_.wait();
        inner_->waitForSignal(timeout);
    }
    void signal() override { inner_->signal(); }
    void threadBegins() override { park_.wait(); }

private:
    ThreadPark& park_;
    std::unique_ptr<platform::PacingWaiter> inner_;
};

enum class SourceThreads { parked, free };

class SourcesFixture {
public:
    struct Options {
        Timing timing = Timing::virtualTime;
        SourceThreads threads = SourceThreads::parked;
        std::function<void(HostEngineEnvironment&)> adjust{};  // after the fixture's own changes
        platform::VirtualTimeLoop* loop = nullptr;              // EngineFixture::Options::loop
    };

    SourcesFixture() : SourcesFixture(Options{}) {}
    explicit SourcesFixture(Options options) : f(engineOptions(options)) {}

    ~SourcesFixture() {
        if (f.engine) {
            f.onMain([](HostEngine& e) {
                auto& sources = e.channels().sources();
                for (auto channel : protocol::kAllChannels) sources.chosenFileSource(channel)->stop();
                sources.crowdQueuePlayer()->stop();
                sources.syncCheckSource()->stop();
                if (sources.capture().capture()) sources.capture().capture()->stop();
            });
        }
        for (const auto& id : trackIDs_) {
            if (!f.engine) break;
            f.onMain([&](HostEngine& e) {
                if (auto source = e.channels().sources().testTrackSource(id)) source->stop();
            });
        }
        park.release();
    }

    // Prepared, in live mode, with no party (nothing is broadcast).
    void prepareLive() {
        f.prepare();
        f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
        f.runDue();
    }
    void setChannel(VelvaneChannel channel, const protocol::VelvaneAudioSource& source) {
        f.onMain([&](HostEngine& e) {
            e.edit(StateGroup::channels,
                   [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].source = source; });
        });
    }
    // A file on disk (the decoder serves its samples) for the chosen file or a test track.
    std::filesystem::path makeFile(const std::string& name, audio::testing::FakeAudioFileDecoder::File file) {
        auto path = folder_.path() / name;
        std::ofstream(path) << "x";
        decoder->set(path, std::move(file));
        return path;
    }
    void chooseFile(const std::filesystem::path& path) {
        f.onMain([&](HostEngine& e) {
            e.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileURL = path; });
        });
    }
    protocol::Uuid addTestTrack(const std::string& name, const std::filesystem::path& path) {
        const auto id = protocol::Uuid::random();
        trackIDs_.push_back(id);
        f.onMain([&](HostEngine& e) {
            e.edit(StateGroup::party,
                   [&](HostPublishedState& s) { s.party.testTracks.push_back(HostTestTrack{id, path.string(), name}); });
        });
        return id;
    }
    void start(VelvaneChannel channel) {
        f.onMain([&](HostEngine& e) { e.channels().startChannel(channel); });
    }
    void stop(VelvaneChannel channel) {
        f.onMain([&](HostEngine& e) { e.channels().stopChannel(channel); });
    }

    ThreadPark park;
    audio::testing::FakeSystemAudioTap::State tap;
    const std::shared_ptr<audio::testing::FakeAudioFileDecoder> decoder =
        std::make_shared<audio::testing::FakeAudioFileDecoder>();
    std::mutex probeMutex;
    audio::ScreenCaptureProbe probeAnswer{audio::ScreenCaptureAccess::granted, {}};
    int probes = 0;
    EngineFixture f;

private:
    EngineFixture::Options engineOptions(const Options& options) {
        EngineFixture::Options engine;
        engine.timing = options.timing;
        engine.loop = options.loop;
        engine.adjust = [this, threads = options.threads, adjust = options.adjust](HostEngineEnvironment& env) {
            env.makeSystemAudioTap = [this] { return std::make_unique<audio::testing::FakeSystemAudioTap>(tap); };
            env.sourceDecoder = decoder;
            env.probeRecordingAccess = [this] {
                std::lock_guard lock(probeMutex);
                ++probes;
                return probeAnswer;
            };
            if (threads == SourceThreads::parked) {
                env.makePacingWaiter = [this] { return std::make_unique<ParkedWaiter>(park); };
            }
            if (adjust) adjust(env);
        };
        return engine;
    }

    platform::testing::TempFolder folder_;
    std::vector<protocol::Uuid> trackIDs_;
};

}  // namespace velvane::engine::testing
