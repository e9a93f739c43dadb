// Proves the PulseAudio test server answers and offers the null sink the audio tests rely on.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/helpers/hang_bound.h"
#include "services/service_env.h"

namespace {

using namespace std::chrono_literals;

// A libpulse client on its own pa_mainloop, driven from the test thread. Every wait has a
// deadline so a server that stopped answering fails the test instead of hanging it.
class PulseClient {
 public:
  explicit PulseClient(const std::string& server)
      : loop_(pa_mainloop_new()),
        context_(pa_context_new(pa_mainloop_get_api(loop_), "velvane-service-test")) {
    connect_error_ = pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  }
  ~PulseClient() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  // Runs the loop until the context is ready; false (with the reason) when it failed or timed out.
  [[nodiscard]] bool wait_ready(std::string* why) {
    if (connect_error_ < 0) {
      *why = std::string("pa_context_connect: ") + pa_strerror(pa_context_errno(context_));
      return false;
    }
    bool ended = false;
    const bool in_time = run_until([&] {
      const pa_context_state_t state = pa_context_get_state(context_);
      ended = state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
      return state == PA_CONTEXT_READY || ended;
    });
    if (!in_time || ended) {
      *why = in_time ? std::string("context failed: ") + pa_strerror(pa_context_errno(context_))
                     : std::string("no answer within the deadline");
      return false;
    }
    return true;
  }

  // Runs the loop until `done` holds or the hang bound passes; true when `done` held.
  [[nodiscard]] bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Poll at most 50 ms at a time so the deadline is checked.
      if (pa_mainloop_prepare(loop_, 50'000) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }

  pa_context* context() const { return context_; }

 private:
  pa_mainloop* loop_;
  pa_context* context_;
  int connect_error_ = 0;
};

struct SinkLookup {
  bool done = false;
  bool found = false;
  pa_sample_spec spec{};
  std::string monitor_source;
};

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* lookup = static_cast<SinkLookup*>(userdata);
  if (eol != 0) {
    lookup->done = true;
    return;
  }
  if (info == nullptr) return;
  lookup->found = true;
  lookup->spec = info->sample_spec;
  lookup->monitor_source = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
}

struct ServerLookup {
  bool done = false;
  std::string default_sink;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* lookup = static_cast<ServerLookup*>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr) lookup->default_sink = info->default_sink_name;
  lookup->done = true;
}

TEST(PulseServiceTest, ServerOffersTheNullSinkAt48kHzStereo) {
  const auto pulse = velvane::test::pulse_service();
  if (!pulse) return;

  PulseClient client(pulse->server);
  std::string why;
  ASSERT_TRUE(client.wait_ready(&why)) << pulse->server << ": " << why;

  SinkLookup sink;
  pa_operation* op = pa_context_get_sink_info_by_name(client.context(), pulse->sink.c_str(), on_sink_info, &sink);
  ASSERT_NE(op, nullptr) << pa_strerror(pa_context_errno(client.context()));
  const bool answered = client.run_until([&] { return sink.done; });
  pa_operation_unref(op);
  ASSERT_TRUE(answered) << "no answer to the sink lookup";
  ASSERT_TRUE(sink.found) << "no sink named " << pulse->sink;
  EXPECT_EQ(sink.spec.rate, 48000u);
  EXPECT_EQ(sink.spec.channels, 2u);
  EXPECT_EQ(sink.monitor_source, pulse->monitor);

  // Clients that open "the default device" must land on the test sink too.
  ServerLookup server;
  op = pa_context_get_server_info(client.context(), on_server_info, &server);
  ASSERT_NE(op, nullptr);
  const bool server_answered = client.run_until([&] { return server.done; });
  pa_operation_unref(op);
  ASSERT_TRUE(server_answered);
  EXPECT_EQ(server.default_sink, pulse->sink);
}

}  // namespace
