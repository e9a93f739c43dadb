#pragma once

// The private test services, for tests that need a real PulseAudio server or avahi-daemon.
//
// scripts/test (and scripts/with-services for a single run) start, as their own children:
//   - a PulseAudio server on a private socket with one null sink, "test_sink" (48 kHz stereo);
//     the pipewire pass points the same variables at PipeWire's PulseAudio service instead,
//     whose null sink has the same name and format;
//   - a private D-Bus system bus and an avahi-daemon inside a network namespace whose only
//     interface is lo, so nothing is ever announced on a real network;
// and export where they are (VELVANE_TEST_PULSE_SERVER, VELVANE_TEST_PULSE_SINK,
// VELVANE_TEST_AVAHI_BUS, VELVANE_TEST_NETNS).
//
// A test asks for the service at the top of its body, or in its fixture's SetUp():
//
//   const auto pulse = velvane::test::pulse_service();
//   if (!pulse) return;
//
// When the service is not there the running test is skipped, or, when
// VELVANE_REQUIRE_SERVICES=1 (the test command and CI), it fails: a service that did not
// start is an error there, never a silent skip.
//
// Both lookups also point the process's default addresses (PULSE_SERVER,
// DBUS_SYSTEM_BUS_ADDRESS) at the test services, so code under test that connects to "the
// default server" reaches them and never a developer's own sound server or real avahi-daemon.
// Call them from the test's main thread before the code under test starts threads
// (setenv is not thread-safe).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velvane::test {

struct PulseService {
  std::string server;   // libpulse server string, "unix:<socket>"
  std::string sink;     // the null sink: 48000 Hz, 2 channels
  std::string monitor;  // the sink's monitor source: what was played into the sink
};

struct AvahiService {
  std::string bus_address;  // D-Bus address of the private system bus, "unix:path=<socket>"
  std::string netns;        // the network namespace the daemon runs in; its only interface is lo
};

// True when VELVANE_REQUIRE_SERVICES=1: a missing service then fails the test.
inline bool services_required() {
  const char* value = std::getenv("VELVANE_REQUIRE_SERVICES");
  return value != nullptr && std::string(value) == "1";
}

namespace detail {

inline std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Skips or fails the running test. A void function, as GTEST_FAIL and GTEST_SKIP return.
inline void report_missing(const std::string& what) {
  if (services_required()) {
    GTEST_FAIL() << what << " is not set although VELVANE_REQUIRE_SERVICES=1: "
                 << "the test services did not start";
  }
  GTEST_SKIP() << what << " is not set: run the tests through scripts/test or scripts/with-services";
}

}  // namespace detail

// The PulseAudio test server, or nullopt after skipping or failing the running test.
inline std::optional<PulseService> pulse_service() {
  const auto server = detail::env_value("VELVANE_TEST_PULSE_SERVER");
  if (!server) {
    detail::report_missing("VELVANE_TEST_PULSE_SERVER");
    return std::nullopt;
  }
  PulseService service;
  service.server = *server;
  service.sink = detail::env_value("VELVANE_TEST_PULSE_SINK").value_or("test_sink");
  service.monitor = service.sink + ".monitor";
  ::setenv("PULSE_SERVER", service.server.c_str(), 1);
  return service;
}

// The private avahi-daemon's bus, or nullopt after skipping or failing the running test.
// The Avahi client library finds the daemon through DBUS_SYSTEM_BUS_ADDRESS, which this sets.
inline std::optional<AvahiService> avahi_service() {
  const auto bus = detail::env_value("VELVANE_TEST_AVAHI_BUS");
  if (!bus) {
    detail::report_missing("VELVANE_TEST_AVAHI_BUS");
    return std::nullopt;
  }
  AvahiService service;
  service.bus_address = *bus;
  service.netns = detail::env_value("VELVANE_TEST_NETNS").value_or("");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", service.bus_address.c_str(), 1);
  return service;
}

}  // namespace velvane::test
