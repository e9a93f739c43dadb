#pragma once
// PacedSource: what every audio source the host streams is to its owner: the looping file
// (the chosen file and each test track), the Crowd Queue player, the sync-check click and the
// system-audio capture. Each runs its own paced thread and hands over 20 ms frames
// (pcm_frame.h) on it; the owner starts and stops runs, hears of failures and reads the rate
// the audio had before it was converted to 48 kHz.
//
//   onFrame  (frame, media time ns) on the source's thread, by the frame contract of
//            pcm_frame.h. The frame comes from the source's own storage: nothing on the way
//            from the frame's cut to onFrame allocates.
//   onError  a failure that ended the run, once, on the source's thread (never with a lock
//            held). A run that was stopped or superseded reports nothing.
//   start()  begins a run unless one is running; a run that cannot begin is an error and
//            nothing changed. stop() ends the run without waiting for its thread.
//   nativeRate()  the rate of the audio the source last read, 48000 before any (relaxed;
//            for statistics).
//
// Set both callbacks before the first start() and leave them while running. start(), stop()
// and the readers are safe on any thread; each source's header says which queue its owner
// uses. The destructor stops and joins the source's threads: never destroy a source on one of
// them or inside its callbacks.

#include "audio/core/pcm_frame.h"
#include "audio/core/source_error.h"
#include "platform/status.h"

#include <functional>

namespace velvane::audio {

class PacedSource {
public:
    virtual ~PacedSource() = default;
    PacedSource() = default;
    PacedSource(const PacedSource&) = delete;
    PacedSource& operator=(const PacedSource&) = delete;

    PCMFrameCallback onFrame;
    std::function<void(const SourceError&)> onError;

    [[nodiscard]] virtual platform::BasicStatus<SourceError> start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual double nativeRate() const noexcept = 0;
};

}  // namespace velvane::audio
