/*
 * Records the playback streams of other processes one by one and mixes them into a single stereo
 * signal at the default sink's rate. Server events and an initial list lead to consider(), which
 * asks for the sink's monitor source; the reply opens a recording stream for that input.
 * readable() feeds the recorded audio to the mixer, and release() passes on what the mixer has
 * finished, after each read and on a 10 ms tick. Callbacks run on the connection's thread under
 * its lock, which start() and stop() take before they touch the same state.
 */
#include "audio/pulse/pulse_system_audio_tap.h"

#include "audio/capture/capture_mixer.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/core/sound_server.h"
#include "platform/clock.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velvane::audio {

namespace {

// Applies to each question. begin() asks up to three in a row, so a slow server can hold start()
// for about 9 s beyond the connect timeout.
constexpr std::chrono::milliseconds kQueryTimeout{3000};
constexpr std::chrono::milliseconds kFragment{10};
constexpr pa_usec_t kTickUsec = 10 * PA_USEC_PER_MSEC;

// The whole text has to be a number: "123" gives 123, "123x" gives none. A stream without a usable
// id does not match our own and is recorded.
std::optional<long> processIdOf(const pa_proplist* props) {
    const char* text = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!text) return std::nullopt;
    long pid = 0;
    const auto end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, pid);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return pid;
}

class PulseSystemAudioTap final : public SystemAudioTap {
public:
    ~PulseSystemAudioTap() override { stop(); }

    platform::BasicStatus<SystemAudioTapFailure> start(SystemAudioTapHandlers handlers) override {
        // Makes a second start() a restart, with nothing left of the earlier connection.
        stop();
        auto connected = PulseConnection::connect("Velvane Host capture", PulseConnection::kConnectTimeout);
        if (!connected.connection) {
            const bool refused = connected.errorCode == PA_ERR_ACCESS;
            return platform::fail(SystemAudioTapFailure{
                refused ? SystemAudioTapFailure::Kind::accessDenied : SystemAudioTapFailure::Kind::serverUnreachable,
                soundServerUnreachableText(connected.error)});
        }
        connection_ = std::move(connected.connection);

        platform::BasicStatus<SystemAudioTapFailure> status;
        {
            PulseConnection::Lock lock{*connection_};
            status = begin(std::move(handlers));
        }
        // Undoes whatever begin() had set up before it failed. It comes after the lock's scope
        // because stop() destroys the connection.
        if (!status) stop();
        return status;
    }

    void stop() override {
        if (!connection_) return;
        {
            PulseConnection::Lock lock{*connection_};
            // Under the same lock as the teardown: a server reply still on its way finds the
            // tap ended and opens no recording stream that would keep this connection alive.
            ended_ = true;
            connection_->onFailed = nullptr;
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
            // Already null when the connection failed earlier, as the failure handler frees the
            // timer itself.
            if (tick_) {
                connection_->api()->time_free(tick_);
                tick_ = nullptr;
            }
            for (auto& [index, input] : inputs_) closeStream(input);
            inputs_.clear();
            handlers_ = {};
        }
        // Outside the lock, because the destructor waits for the loop's thread to end and that
        // thread needs the lock.
        connection_.reset();
    }

private:
    // One recorded playback stream. A null stream means that the monitor source's name is still
    // awaited or that opening failed.
    struct Input {
        std::uint32_t sinkIndex = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
    };

    // Lock held.
    platform::BasicStatus<SystemAudioTapFailure> begin(SystemAudioTapHandlers handlers) {
        pa_context* context = connection_->context();
        const std::optional<OutputDeviceInfo> sink = connection_->defaultSink(kQueryTimeout);
        const double sinkRate = sink ? sink->sampleRate : 0;
        // Checked before the rate: a connection lost during the query also yields no sink, and
        // would otherwise be reported as a missing output device.
        if (!connection_->good()) {
            return platform::fail(SystemAudioTapFailure{SystemAudioTapFailure::Kind::serverUnreachable,
                                                        soundServerUnreachableText(connection_->lastError())});
        }
        if (sinkRate <= 0) {
            return platform::fail(
                SystemAudioTapFailure{SystemAudioTapFailure::Kind::nothingToRecord, noOutputDeviceText()});
        }

        rate_ = sinkRate;
        // Cleared before the callbacks are installed, since they do nothing while it is set.
        ended_ = false;
        handlers_ = std::move(handlers);
        mixer_ = std::make_unique<CaptureMixer>(rate_);
        mixer_->reset(platform::monotonicNowNs());
        mixed_.clear();
        // Room for half a second of stereo, such as 48000 floats or 24000 frames at 48 kHz, so
        // that ordinary ticks do not allocate.
        mixed_.reserve(static_cast<std::size_t>(rate_));

        // Runs on the loop's thread, where the connection cannot be destroyed. The streams and the
        // connection therefore stay until the owner calls stop().
        connection_->onFailed = [this](const std::string& error, int errorCode) {
            // The server is gone: no more audio (not even the mixer's silence) goes out.
            ended_ = true;
            if (tick_) {
                connection_->api()->time_free(tick_);
                tick_ = nullptr;
            }
            if (handlers_.onStopped) {
                const auto kind = errorCode == PA_ERR_ACCESS ? SystemAudioTapFailure::Kind::accessDenied
                                                             : SystemAudioTapFailure::Kind::failed;
                handlers_.onStopped(SystemAudioTapFailure{kind, "The sound server connection ended: " + error});
            }
            handlers_ = {};
        };
        pa_context_set_subscribe_callback(context, &PulseSystemAudioTap::serverEvent, this);
        // Subscribed before the list is requested, so a stream that starts in between is still
        // announced. One that turns up both ways is harmless, as consider() leaves an input
        // already being recorded alone.
        const bool subscribed = connection_->waitFor(
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr), kQueryTimeout);
        if (!subscribed) {
            return platform::fail(SystemAudioTapFailure{
                SystemAudioTapFailure::Kind::failed,
                "The sound server did not list its playback streams: " + connection_->lastError()});
        }
        // Not waited for: the replies arrive once start() releases the lock. Dropping the
        // reference does not cancel the request.
        pa_operation* list = pa_context_get_sink_input_info_list(context, &PulseSystemAudioTap::sinkInputInfo, this);
        if (list) pa_operation_unref(list);

        tick_ = pa_context_rttime_new(context, pa_rtclock_now() + kTickUsec, &PulseSystemAudioTap::ticked, this);
        return {};
    }

    static void serverEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* self = static_cast<PulseSystemAudioTap*>(userdata);
        // The type packs the object's kind and what happened to it into separate bits, hence the
        // two masks.
        if (self->ended_ || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->dropInput(index);
            return;
        }
        // Covers new and changed inputs alike; a change may be a move to another sink, which
        // consider() detects.
        pa_operation* info = pa_context_get_sink_input_info(context, index, &PulseSystemAudioTap::sinkInputInfo, self);
        if (info) pa_operation_unref(info);
    }

    static void sinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        if (eol != 0 || !info) return;
        static_cast<PulseSystemAudioTap*>(userdata)->consider(*info);
    }

    void consider(const pa_sink_input_info& info) {
        if (ended_ || !connection_ || !mixer_) return;
        if (processIdOf(info.proplist) == static_cast<long>(::getpid())) return;  // our own sound
        auto it = inputs_.find(info.index);
        if (it != inputs_.end()) {
            // An input on the same sink but still without a stream is dropped and asked for again,
            // so each later event retries an open that failed.
            if (it->second.sinkIndex == info.sink && it->second.stream) return;
            dropInput(info.index);  // moved to another sink: record it there
        }
        Input& input = inputs_[info.index];
        input.sinkIndex = info.sink;
        // The monitor source's name comes with the sink's info; the inputs waiting for it are
        // found again by their sink when the answer arrives.
        pa_operation* sink = pa_context_get_sink_info_by_index(connection_->context(), info.sink,
                                                               &PulseSystemAudioTap::sinkInfo, this);
        if (sink) pa_operation_unref(sink);
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        if (eol != 0 || !info || !info->monitor_source_name) return;
        auto* self = static_cast<PulseSystemAudioTap*>(userdata);
        if (self->ended_) return;
        for (auto& [index, input] : self->inputs_) {
            // Several inputs on one sink each send a request. The first reply opens them all, and
            // the stream test makes the later replies do nothing.
            if (!input.stream && input.sinkIndex == info->index) self->openStream(index, info->monitor_source_name);
        }
    }

    void openStream(std::uint32_t sinkInput, const std::string& monitorSource) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate_), 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        pa_stream* stream = pa_stream_new(connection_->context(), "Velvane capture", &spec, &map);
        if (!stream) return;
        // Must come before connecting. It narrows the recording from the sink's whole mix to this
        // one input, which is what allows our own streams to be left out.
        if (pa_stream_set_monitor_stream(stream, sinkInput) < 0) {
            pa_stream_unref(stream);
            return;
        }
        pa_stream_set_read_callback(stream, &PulseSystemAudioTap::readable, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // These three matter for playback only; all ones leaves the choice to the server.
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // The recording block size: 10 ms at 48 kHz is 3840 bytes.
        attr.fragsize = PulseConnection::floatStereoBytes(rate_, kFragment);
        // The first flag lets the server tune the device's latency to the block size. The second
        // pins the stream to this monitor, since a move is handled by opening a new stream.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, monitorSource.c_str(), &attr, flags) < 0) {
            pa_stream_unref(stream);
            return;
        }
        inputs_[sinkInput].stream = stream;  // the input is known: openStream runs only for listed ones
    }

    void closeStream(Input& input) {
        if (!input.stream) return;
        // Removed first, so that readable() cannot be called for a stream being given up.
        pa_stream_set_read_callback(input.stream, nullptr, nullptr);
        pa_stream_disconnect(input.stream);
        pa_stream_unref(input.stream);
        input.stream = nullptr;
    }

    // Takes the input out of the map and the mixer together. Unknown indices are normal here:
    // removal events also come for our own streams, which were never added.
    void dropInput(std::uint32_t sinkInput) {
        auto it = inputs_.find(sinkInput);
        if (it == inputs_.end()) return;
        closeStream(it->second);
        inputs_.erase(it);
        if (mixer_) mixer_->removeInput(sinkInput);
    }

    std::optional<std::uint32_t> sinkInputOf(pa_stream* stream) const {
        for (const auto& [index, input] : inputs_) {
            if (input.stream == stream) return index;
        }
        return std::nullopt;
    }

    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseSystemAudioTap*>(userdata);
        const auto sinkInput = self->sinkInputOf(stream);
        // One arrival time serves every block read in this call.
        const auto now = platform::monotonicNowNs();
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            // Zero bytes means that the buffer is empty, and then there is nothing to drop.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            // A frame is two floats, 8 bytes, so 3840 bytes are 480 frames.
            const std::size_t frames = bytes / (2 * sizeof(float));
            if (sinkInput && self->mixer_) {
                if (data) {
                    self->mixer_->write(*sinkInput, static_cast<const float*>(data), frames, now);
                } else {
                    // A hole: the server lost this much of the stream. Keep its timing with silence.
                    self->silence_.assign(frames * 2, 0.0f);
                    self->mixer_->write(*sinkInput, self->silence_.data(), frames, now);
                }
            }
            // Needed after data and holes alike, and also when the input is unknown; without it
            // the next peek would return the same block.
            pa_stream_drop(stream);
        }
        self->release(now);
    }

    // Keeps the mixer advancing when no stream delivers anything, and finds streams that ended.
    static void ticked(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* self = static_cast<PulseSystemAudioTap*>(userdata);
        if (self->ended_) return;
        self->reapFailedStreams();
        self->release(platform::monotonicNowNs());
        // The timer fires once per setting, so it is set again here for the next tick.
        pa_context_rttime_restart(self->connection_->context(), event, pa_rtclock_now() + kTickUsec);
    }

    void reapFailedStreams() {
        // Collected first, because dropInput() erases from the map being walked.
        std::vector<std::uint32_t> failed;
        for (const auto& [index, input] : inputs_) {
            if (!input.stream) continue;
            const auto state = pa_stream_get_state(input.stream);
            // The streams have no state callback, so their failure is noticed here, on the next
            // tick.
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) failed.push_back(index);
        }
        for (const auto index : failed) dropInput(index);
    }

    void release(platform::HostNanos now) {
        if (ended_ || !mixer_) return;
        // Keeps the buffer's capacity for reuse.
        mixed_.clear();
        const std::size_t frames = mixer_->advance(now, mixed_);
        // The handler runs on the loop's thread with the lock held. The samples are valid only
        // during the call, since the next release overwrites them.
        if (frames > 0 && handlers_.onAudio) handlers_.onAudio(mixed_.data(), frames, rate_);
    }

    std::unique_ptr<PulseConnection> connection_;   // owner thread
    // Below: under the connection's lock (its thread, or the owner inside start/stop).
    SystemAudioTapHandlers handlers_;
    std::unique_ptr<CaptureMixer> mixer_;
    std::map<std::uint32_t, Input> inputs_;  // by sink input index
    pa_time_event* tick_ = nullptr;
    bool ended_ = false;  // stop() or a failed connection: callbacks still on their way do nothing
    // Replaced by the default sink's rate in begin(), before any stream is opened.
    double rate_ = 48000.0;
    std::vector<float> mixed_;
    std::vector<float> silence_;
};

}  // namespace

std::unique_ptr<SystemAudioTap> makePulseSystemAudioTap() { return std::make_unique<PulseSystemAudioTap>(); }

}  // namespace velvane::audio
