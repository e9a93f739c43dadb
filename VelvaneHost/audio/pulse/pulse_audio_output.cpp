#include "audio/pulse/pulse_audio_output.h"

#include "audio/playback/playout_clock.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/core/sound_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace velvane::audio {

namespace {

constexpr std::chrono::milliseconds kStreamTimeout{3000};
constexpr std::chrono::milliseconds kTargetBuffer{40};
constexpr std::chrono::milliseconds kRequestSize{10};

// When the next sample written to `stream` will be heard, on the host clock, from the server's
// last figures alone: the sample at the read index was to leave the sink sink_usec after the
// server stamped them, and the samples up to the write index follow at the stream's rate. The
// library's own latency (pa_stream_get_latency) smooths and interpolates between those figures
// instead, and on a busy machine that estimate wanders by several ms a second, which put the
// monitor and the click that far off their times. None when the figures do not describe a
// stream that plays on (no figures yet, prebuffering after an underrun, an index the library
// lost track of).
std::optional<platform::HostNanos> heardAtWriteIndex(pa_stream* stream, double rate) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || !timing->playing || timing->read_index_corrupt || timing->write_index_corrupt || !(rate > 0)) {
        return std::nullopt;
    }
    const double ahead = static_cast<double>(timing->write_index - timing->read_index) / (2 * sizeof(float) * rate);
    const double heardNs = static_cast<double>(hostNanosOfServerStamp(timing->timestamp)) +
                           static_cast<double>(timing->sink_usec) * 1000.0 + ahead * 1e9;
    if (!(heardNs > 0)) return std::nullopt;
    return static_cast<platform::HostNanos>(std::llround(heardNs));
}

class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(PulseAudioOutputOptions options) : options_(std::move(options)) {}
    ~PulseAudioOutput() override { stop(); }

    platform::BasicStatus<AudioOutputError> start(RenderCallback render) override {
        if (running()) return {};
        stop();

        auto connected = PulseConnection::connect(options_.streamName, PulseConnection::kConnectTimeout);
        if (!connected.connection) return platform::fail(AudioOutputError{soundServerUnreachableText(connected.error)});
        connection_ = std::move(connected.connection);

        platform::BasicStatus<AudioOutputError> status;
        {
            PulseConnection::Lock lock{*connection_};
            status = openStream(std::move(render));
        }
        if (!status) stop();
        return status;
    }

    void stop() override {
        running_.store(false);
        if (!connection_) return;
        {
            PulseConnection::Lock lock{*connection_};
            connection_->onFailed = nullptr;
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
            if (timingUpdate_) {
                pa_operation_cancel(timingUpdate_);
                pa_operation_unref(timingUpdate_);
                timingUpdate_ = nullptr;
            }
            if (stream_) {
                pa_stream_set_write_callback(stream_.get(), nullptr, nullptr);
                pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
                pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
                pa_stream_disconnect(stream_.get());
                stream_.reset();
            }
            render_ = nullptr;
        }
        connection_.reset();
    }

    bool running() const override { return running_.load(); }
    double sampleRate() const override { return rate_.load(); }
    std::uint64_t presentationLatencyNs() const override { return latencyNs_.load(std::memory_order_relaxed); }

private:
    // Lock held.
    platform::BasicStatus<AudioOutputError> openStream(RenderCallback render) {
        pa_context* context = connection_->context();
        const std::optional<OutputDeviceInfo> sink = connection_->defaultSink(kStreamTimeout);
        const double sinkRate = sink ? sink->sampleRate : 0;
        if (!connection_->good()) {
            return platform::fail(AudioOutputError{soundServerUnreachableText(connection_->lastError())});
        }
        if (sinkRate <= 0) return platform::fail(AudioOutputError{noOutputDeviceText()});
        rate_.store(sinkRate);

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sinkRate), 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, options_.mediaRole.c_str());
        pa_stream* stream = pa_stream_new_with_proplist(context, options_.streamName.c_str(), &spec, &map, props);
        pa_proplist_free(props);
        if (!stream) {
            return platform::fail(AudioOutputError{"Could not open a playback stream: " + connection_->lastError()});
        }
        stream_.reset(stream);

        scratchFrames_ = static_cast<std::size_t>(sinkRate) / 4;  // 250 ms per render pass at most
        left_.assign(scratchFrames_, 0.0f);
        right_.assign(scratchFrames_, 0.0f);
        interleaved_.assign(scratchFrames_ * 2, 0.0f);
        clock_.reset();
        render_ = std::move(render);

        pa_stream_set_state_callback(stream, &PulseAudioOutput::streamStateChanged, this);
        pa_stream_set_write_callback(stream, &PulseAudioOutput::writeRequested, this);
        pa_stream_set_moved_callback(stream, &PulseAudioOutput::streamMoved, this);
        connection_->onFailed = [this](const std::string&, int) {
            running_.store(false);
            if (onConfigurationChange) onConfigurationChange();
        };
        pa_context_set_subscribe_callback(context, &PulseAudioOutput::serverEvent, this);
        pa_operation* subscribe = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
        if (subscribe) pa_operation_unref(subscribe);

        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = PulseConnection::floatStereoBytes(sinkRate, kTargetBuffer);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = PulseConnection::floatStereoBytes(sinkRate, kRequestSize);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            return platform::fail(AudioOutputError{"Could not open a playback stream: " + connection_->lastError()});
        }
        const bool ready = connection_->waitUntil(
            [stream] {
                const auto state = pa_stream_get_state(stream);
                return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
            },
            kStreamTimeout);
        if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
            return platform::fail(
                AudioOutputError{"The sound server refused the playback stream: " + connection_->lastError()});
        }
        // Measure the latency once now, so that it is known before the first render reports it.
        connection_->waitFor(pa_stream_update_timing_info(stream, nullptr, nullptr), kStreamTimeout);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &usec, &negative) == 0 && !negative) {
            latencyNs_.store(usec * 1000, std::memory_order_relaxed);
        }
        running_.store(true);
        return {};
    }

    static void streamStateChanged(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            const bool wasRunning = self->running_.exchange(false);
            if (wasRunning && self->onConfigurationChange) self->onConfigurationChange();
        }
        self->connection_->signal();
    }

    static void streamMoved(pa_stream*, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        if (self->onConfigurationChange) self->onConfigurationChange();
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
        auto* self = static_cast<PulseAudioOutput*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->onConfigurationChange) self->onConfigurationChange();
    }

    static void writeRequested(pa_stream* stream, std::size_t bytes, void* userdata) {
        static_cast<PulseAudioOutput*>(userdata)->render(stream, bytes);
    }

    // The connection's thread, lock held.
    void render(pa_stream* stream, std::size_t bytes) {
        const double rate = rate_.load();
        std::size_t remaining = bytes / (2 * sizeof(float));
        while (remaining > 0) {
            const std::size_t frames = std::min(remaining, scratchFrames_);
            const auto now = platform::monotonicNowNs();
            std::optional<platform::HostNanos> heard = heardAtWriteIndex(stream, rate);
            if (!heard || *heard <= now) {
                // Not playing on, or the server has already passed what is written (an
                // underrun): the library's figure, which knows a stalled stream.
                heard.reset();
                pa_usec_t usec = 0;
                int negative = 0;
                if (pa_stream_get_latency(stream, &usec, &negative) == 0) heard = now + (negative ? 0 : usec * 1000);
            }
            if (heard && render_) {
                RenderRequest request;
                request.frames = frames;
                request.sampleRate = rate;
                request.playoutNs = clock_.next(*heard, frames, rate);
                request.latencyNs = request.playoutNs > now ? request.playoutNs - now : 0;
                latencyNs_.store(request.latencyNs, std::memory_order_relaxed);
                render_(left_.data(), right_.data(), request);
            } else {
                // No timing yet (the stream has just started): nothing can be placed in time.
                std::fill_n(left_.begin(), frames, 0.0f);
                std::fill_n(right_.begin(), frames, 0.0f);
                clock_.reset();
            }
            for (std::size_t i = 0; i < frames; ++i) {
                interleaved_[2 * i] = left_[i];
                interleaved_[2 * i + 1] = right_[i];
            }
            if (pa_stream_write(stream, interleaved_.data(), frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
            remaining -= frames;
        }
        refreshTiming(stream);
    }

    // The connection's thread, lock held. Asks the server where the stream's playback stands, at
    // most one question at a time, so the next request's latency rests on a fresh answer: the
    // library's own timing updates come seconds apart once a stream runs, and between them it
    // extrapolates from the server's earlier answers. PulseAudio's answers keep that within a
    // fraction of a millisecond; PipeWire's PulseAudio service answers less evenly, and the
    // extrapolation wanders by 10 ms and more within seconds, which put the monitor and the
    // click that far off their times.
    void refreshTiming(pa_stream* stream) {
        if (timingUpdate_) {
            if (pa_operation_get_state(timingUpdate_) == PA_OPERATION_RUNNING) return;
            pa_operation_unref(timingUpdate_);
        }
        timingUpdate_ = pa_stream_update_timing_info(stream, nullptr, nullptr);
    }

    PulseAudioOutputOptions options_;
    std::unique_ptr<PulseConnection> connection_;  // owner thread
    PulseStreamPtr stream_;                         // under the connection's lock
    pa_operation* timingUpdate_ = nullptr;          // under the connection's lock; the question in flight
    RenderCallback render_;                         // set under the lock, called on the connection's thread
    PlayoutClock clock_;                            // connection's thread
    std::size_t scratchFrames_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<float> interleaved_;
    std::atomic<bool> running_{false};
    std::atomic<double> rate_{0.0};
    std::atomic<std::uint64_t> latencyNs_{0};
};

}  // namespace

std::unique_ptr<AudioOutput> makePulseAudioOutput(PulseAudioOutputOptions options) {
    return std::make_unique<PulseAudioOutput>(std::move(options));
}

}  // namespace velvane::audio
