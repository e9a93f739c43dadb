#pragma once
// DJSending: every captured frame's way to the host. The device's thread copies the frame into
// the frame hop (DJFrameHop: fixed slots, no allocation) and wakes the audio queue, where the
// send path (DJSendPath) encodes and sends it as the send snapshot allows. The first frame of
// a connection is logged, and a frame that reaches the link while the page does not show the
// seat on the air tells the role so (it decides whether that puts the seat on the air).
//
// Owning queue: main, unless a method says otherwise; the send path runs on the audio queue
// ("com.corvant.velvane.dj.audio"). The engine's destructor calls close() once the devices
// stopped: drains already posted then find the hop closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "dj/role/dj_capture_control.h"
#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_frame_hop.h"
#include "dj/role/dj_send_path.h"
#include "dj/role/guest_network_link.h"

namespace velvane::dj {

class DJSending {
public:
    // Frames leave through link.
    DJSending(DJEngineCore& core, GuestNetworkLink& link);
    DJSending(const DJSending&) = delete;
    DJSending& operator=(const DJSending&) = delete;

    // The capture whose running state the audio queue checks each frame against; once, at
    // construction.
    void attach(const DJCaptureControl& capture);
    // Any thread: where the capture hands its frames (the devices' threads call it).
    [[nodiscard]] audio::PCMFrameCallback frameSink();

    // Each posts its work to the audio queue.
    void connecting();           // the first frame of the new connection is logged
    void captureRunBegins();     // fresh encoder, frames numbered from 1 again
    void streamFormatChanged();  // the next Opus frame makes a new encoder
    void left();                 // encoder, sequence and first-audio log

    // The engine's destructor, after the devices stopped.
    void close();

private:
    // Audio queue.
    void sendFrame(std::span<const std::uint8_t> frame, std::uint64_t captureNs);

    DJEngineCore& core_;
    platform::TaskQueue& audio_;
    const DJCaptureControl* capture_ = nullptr;  // set once on main before any frame
    DJSendPath sendPath_;
    // Device threads to the audio queue. Shared so that the last task close() posts keeps it
    // alive for drains already posted.
    std::shared_ptr<DJFrameHop> frameHop_;
};

}  // namespace velvane::dj
