/*
 * Answers query() with a copy of a snapshot that the test replaces through the setters, and counts
 * the queries. One mutex guards both, so the test can change the answer while another thread asks.
 * It starts out reachable, with a 48 kHz default output.
 */
#pragma once
// A SoundServerQuery whose answer the test sets.

#include "audio/core/sound_server.h"

#include <mutex>

namespace velvane::audio::testing {

class FakeSoundServer final : public SoundServerQuery {
public:
    FakeSoundServer() { setDefaultOutput("test_sink", "Null Output", 48000); }

    SoundServerSnapshot query() override {
        std::lock_guard guard{mutex_};
        ++queries_;
        return snapshot_;
    }
    void setDefaultOutput(std::string name, std::string description, double rate) {
        std::lock_guard guard{mutex_};
        snapshot_.reachable = true;
        snapshot_.error.clear();
        snapshot_.defaultOutput = OutputDeviceInfo{std::move(name), std::move(description), rate};
    }
    void setNoOutput() {
        std::lock_guard guard{mutex_};
        snapshot_.reachable = true;
        snapshot_.defaultOutput.reset();
    }
    void setUnreachable(std::string error) {
        std::lock_guard guard{mutex_};
        // Replacing the whole snapshot also drops the output set earlier, so an unreachable server
        // reports no device.
        snapshot_ = SoundServerSnapshot{false, std::move(error), std::nullopt};
    }
    int queries() {
        std::lock_guard guard{mutex_};
        return queries_;
    }

private:
    std::mutex mutex_;
    SoundServerSnapshot snapshot_;
    int queries_ = 0;
};

}  // namespace velvane::audio::testing
