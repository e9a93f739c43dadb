#include "audio/pulse/pulse_connection.h"
#include "audio/core/sound_server.h"

namespace velvane::audio {

namespace {

class PulseSoundServerQuery final : public SoundServerQuery {
public:
    explicit PulseSoundServerQuery(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    SoundServerSnapshot query() override {
        SoundServerSnapshot snapshot;
        auto connected = PulseConnection::connect("Velvane Host device query", timeout_);
        if (!connected.connection) {
            snapshot.error = std::move(connected.error);
            return snapshot;
        }
        snapshot.reachable = true;
        PulseConnection& connection = *connected.connection;
        PulseConnection::Lock lock{connection};

        snapshot.defaultOutput = connection.defaultSink(timeout_);
        return snapshot;
    }

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<SoundServerQuery> makePulseSoundServerQuery(std::chrono::milliseconds timeout) {
    return std::make_unique<PulseSoundServerQuery>(timeout);
}

SoundServerQuery& systemSoundServer() {
    static PulseSoundServerQuery query{std::chrono::milliseconds{2000}};
    return query;
}

std::string soundServerUnreachableText(std::string_view libraryError) {
    std::string text = "No sound server is running";
    if (!libraryError.empty()) {
        text += " (";
        text += libraryError;
        text += ')';
    }
    text += ". Start PulseAudio, or PipeWire with its PulseAudio service (pipewire-pulse), then try again.";
    return text;
}

std::string noOutputDeviceText() {
    return "The sound server has no output device to play to or record. Connect or enable an output device, "
           "then try again.";
}

}  // namespace velvane::audio
