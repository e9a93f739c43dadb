/*
 * Answers each device query over a fresh connection that is closed again before the result is
 * returned, so queries share nothing but the timeout.
 */
#include "audio/pulse/pulse_sound_server.h"

#include "audio/pulse/pulse_connection.h"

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
        // Declared after the connection's owner and so released first; the connection's destructor
        // stops the loop, which must not happen under the lock.
        PulseConnection::Lock lock{connection};

        // May stay empty while reachable is true: the server answered but gave no usable default
        // sink.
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

}  // namespace velvane::audio
