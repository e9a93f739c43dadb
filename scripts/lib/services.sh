# shellcheck shell=bash
# The private services the test suite needs, started as children of the calling script and
# stopped by services_stop (call it from an EXIT trap):
#   - PulseAudio in user mode on a private socket, with one null sink "test_sink" (48 kHz stereo);
#   - when asked for, PipeWire with WirePlumber and pipewire-pulse, as Debian's desktops run it,
#     with its own null sink "test_sink" and its own runtime, config and state folders;
#   - a private D-Bus system bus and avahi-daemon inside a network namespace made here, whose only
#     interface is lo: nothing is announced on the machine's real network.
# Exports what the tests read (see tests/services/service_env.h). Sourced after common.sh.
# Needs root (or sudo) for the namespace and the avahi-daemon.

SERVICES_DIR=""
SERVICES_LOGS="$VELVANE_BUILD/services"
SERVICES_NETNS=""
SERVICES_NETNS_MADE=0
PULSE_PID=""
PULSEAUDIO_SERVER=""
PIPEWIRE_PID=""
WIREPLUMBER_PID=""
PIPEWIRE_PULSE_PID=""
DBUS_PID=""
AVAHI_PID=""
AVAHI_AS_ROOT_VIA_SUDO=0

# Namespaces are named after the pid of the script that made them.
readonly SERVICES_NETNS_PREFIX="velvane-test-"

# wait_for <seconds> <what> <pid> <command...>: polls the command every 0.1 s until it succeeds;
# gives up early when the process <pid> is gone.
wait_for() {
  local seconds="$1" what="$2" pid="$3"
  shift 3
  local tries=$((seconds * 10))
  while ! "$@" >/dev/null 2>&1; do
    if ! pid_alive "$pid"; then
      warn "$what exited while starting"
      return 1
    fi
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      warn "$what did not come up within ${seconds} s"
      return 1
    fi
    sleep 0.1
  done
}

# pid_alive <pid>: the process exists and is not a zombie waiting to be reaped.
pid_alive() {
  local state
  [ -r "/proc/$1/stat" ] || return 1
  state="$(sed -e 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)"
  [ -n "$state" ] && [ "$state" != "Z" ] && [ "$state" != "X" ]
}

# stop_pid <pid> [root]: TERM, up to 5 s of grace, then KILL; reaps it when it is our child.
stop_pid() {
  local pid="$1" root="${2:-}"
  [ -n "$pid" ] || return 0
  local -a kill_cmd=(kill)
  [ "$root" = root ] && [ "$(id -u)" -ne 0 ] && kill_cmd=(as_root kill)
  "${kill_cmd[@]}" -TERM "$pid" 2>/dev/null || true
  local tries=50
  while pid_alive "$pid" && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  if pid_alive "$pid"; then
    "${kill_cmd[@]}" -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

# Removes namespaces left by earlier runs that were killed before their clean-up ran.
sweep_stale_namespaces() {
  local ns pid
  while read -r ns _; do
    case "$ns" in
      "$SERVICES_NETNS_PREFIX"*) ;;
      *) continue ;;
    esac
    pid="${ns#"$SERVICES_NETNS_PREFIX"}"
    case "$pid" in
      '' | *[!0-9]*) continue ;;
    esac
    if [ ! -d "/proc/$pid" ]; then
      as_root ip netns delete "$ns" 2>/dev/null || true
    fi
  done < <(ip netns list 2>/dev/null || true)
}

start_pulse() {
  local dir="$SERVICES_DIR/pulse"
  mkdir -p -m 700 "$dir/run" "$dir/state"
  export PULSE_RUNTIME_PATH="$dir/run"
  export PULSE_STATE_PATH="$dir/state"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -L "module-null-sink sink_name=test_sink rate=48000 channels=2" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    >"$SERVICES_LOGS/pulseaudio.log" 2>&1 &
  PULSE_PID=$!
  PULSEAUDIO_SERVER="unix:$dir/native"
  if ! wait_for 15 "PulseAudio" "$PULSE_PID" env PULSE_SERVER="$PULSEAUDIO_SERVER" pactl info; then
    tail -n 20 "$SERVICES_LOGS/pulseaudio.log" >&2 || true
    return 1
  fi
  log "PulseAudio up (pid $PULSE_PID, $PULSEAUDIO_SERVER, sink test_sink)"
}

# use_pulse_server <server>: points the libpulse clients of this run (the tests, pactl) at a
# sound server's PulseAudio socket. Both servers offer the same null sink.
use_pulse_server() {
  export PULSE_SERVER="$1" PULSE_SINK=test_sink PULSE_SOURCE=test_sink.monitor
  export VELVANE_TEST_PULSE_SERVER="$1" VELVANE_TEST_PULSE_SINK=test_sink
}

# The private PipeWire instance's environment, a command prefix set by start_pipewire: its own
# runtime, config and state folders, no session bus and no display, so neither the daemons nor
# the tools that talk to them ever reach the user's own PipeWire, devices or D-Bus session.
PIPEWIRE_ENV=()

# pw_default_sink_is <name>: WirePlumber has made <name> the default sink. It writes the
# "default" metadata once its policy runs; until then no stream is linked to any sink.
pw_default_sink_is() {
  timeout 5 "${PIPEWIRE_ENV[@]}" pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -qF "\"name\":\"$1\""
}

# PipeWire as Debian's desktops run it: the pipewire daemon with one null sink "test_sink" (48 kHz
# stereo) and no devices, WirePlumber as its session manager (device monitors and the portal off),
# and pipewire-pulse, whose PulseAudio socket the tests reach as they reach PulseAudio's. It may
# run beside the PulseAudio server: each has its own sockets.
start_pipewire() {
  local dir="$SERVICES_DIR/pipewire"
  PIPEWIRE_ENV=(env -u DISPLAY -u WAYLAND_DISPLAY -u PIPEWIRE_REMOTE -u PULSE_SERVER
    "XDG_RUNTIME_DIR=$dir/run" "PIPEWIRE_RUNTIME_DIR=$dir/run" "PULSE_RUNTIME_PATH=$dir/run/pulse"
    "XDG_CONFIG_HOME=$dir/config" "XDG_STATE_HOME=$dir/state"
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/no-session-bus")
  mkdir -p -m 700 "$dir/run"
  mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/wireplumber/main.lua.d" \
    "$dir/config/wireplumber/bluetooth.lua.d" "$dir/state"
  cat >"$dir/config/pipewire/pipewire.conf.d/50-velvane-test.conf" <<'CONF'
context.properties = {
    default.clock.rate          = 48000
    default.clock.allowed-rates = [ 48000 ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = test_sink
            node.description = "Velvane test sink"
            media.class      = Audio/Sink
            audio.rate       = 48000
            audio.channels   = 2
            audio.position   = [ FL FR ]
            object.linger    = true
            priority.session = 1009
            priority.driver  = 1009
        }
    }
]
CONF
  cat >"$dir/config/wireplumber/main.lua.d/51-velvane-test.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
LUA
  echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-velvane-test.lua"

  "${PIPEWIRE_ENV[@]}" pipewire >"$SERVICES_LOGS/pipewire.log" 2>&1 &
  PIPEWIRE_PID=$!
  if ! wait_for 15 "PipeWire" "$PIPEWIRE_PID" test -S "$dir/run/pipewire-0"; then
    tail -n 20 "$SERVICES_LOGS/pipewire.log" >&2 || true
    return 1
  fi
  "${PIPEWIRE_ENV[@]}" wireplumber >"$SERVICES_LOGS/wireplumber.log" 2>&1 &
  WIREPLUMBER_PID=$!
  "${PIPEWIRE_ENV[@]}" pipewire-pulse >"$SERVICES_LOGS/pipewire-pulse.log" 2>&1 &
  PIPEWIRE_PULSE_PID=$!
  local server="unix:$dir/run/pulse/native"
  if ! wait_for 15 "pipewire-pulse" "$PIPEWIRE_PULSE_PID" env PULSE_SERVER="$server" pactl info; then
    tail -n 20 "$SERVICES_LOGS/pipewire-pulse.log" >&2 || true
    return 1
  fi
  if ! wait_for 15 "WirePlumber" "$WIREPLUMBER_PID" pw_default_sink_is test_sink; then
    tail -n 20 "$SERVICES_LOGS/wireplumber.log" >&2 || true
    return 1
  fi
  export VELVANE_TEST_PIPEWIRE_SERVER="$server"
  log "PipeWire up (pipewire $PIPEWIRE_PID, wireplumber $WIREPLUMBER_PID, pipewire-pulse $PIPEWIRE_PULSE_PID," \
    "$server, sink test_sink)"
}

start_avahi() {
  local dir="$SERVICES_DIR/avahi"
  mkdir -p "$dir"
  command -v ip >/dev/null 2>&1 || die "ip (iproute2) is missing"
  sweep_stale_namespaces
  SERVICES_NETNS="${SERVICES_NETNS_PREFIX}$$"
  as_root ip netns delete "$SERVICES_NETNS" 2>/dev/null || true
  as_root ip netns add "$SERVICES_NETNS" || return 1
  SERVICES_NETNS_MADE=1
  as_root ip -n "$SERVICES_NETNS" link set lo up || return 1

  # The daemon's own system bus: any local user may talk to it, nothing else listens on it.
  cat >"$dir/dbus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
XML
  dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile >"$SERVICES_LOGS/dbus.log" 2>&1 &
  DBUS_PID=$!
  if ! wait_for 10 "D-Bus" "$DBUS_PID" test -S "$dir/bus"; then
    tail -n 20 "$SERVICES_LOGS/dbus.log" >&2 || true
    return 1
  fi
  local bus="unix:path=$dir/bus"

  # Loopback only, IPv4 only, no wide-area, no host records beyond the name: the namespace's lo
  # is all the daemon can see anyway.
  cat >"$dir/avahi.conf" <<EOF
[server]
host-name=velvane-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
  as_root mkdir -p /run/avahi-daemon
  # `ip netns exec` gives the daemon a mount namespace of its own, where a tmpfs over
  # /run/avahi-daemon keeps its pid file apart from any other avahi-daemon on the machine.
  local -a launch=(env "DBUS_SYSTEM_BUS_ADDRESS=$bus" ip netns exec "$SERVICES_NETNS" sh -c
    'mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f "$1" --no-drop-root --no-chroot --no-rlimits'
    sh "$dir/avahi.conf")
  if [ "$(id -u)" -eq 0 ]; then
    "${launch[@]}" >"$SERVICES_LOGS/avahi-daemon.log" 2>&1 &
  else
    command -v sudo >/dev/null 2>&1 || die "the avahi-daemon needs root or sudo"
    AVAHI_AS_ROOT_VIA_SUDO=1
    # sudo itself is our child: it passes the TERM of services_stop on to the daemon.
    sudo "${launch[@]}" >"$SERVICES_LOGS/avahi-daemon.log" 2>&1 &
  fi
  AVAHI_PID=$!
  if ! wait_for 20 "avahi-daemon" "$AVAHI_PID" grep -q "Server startup complete" "$SERVICES_LOGS/avahi-daemon.log"; then
    tail -n 20 "$SERVICES_LOGS/avahi-daemon.log" >&2 || true
    return 1
  fi
  export VELVANE_TEST_AVAHI_BUS="$bus" VELVANE_TEST_NETNS="$SERVICES_NETNS"
  # Clients of this run that look for "the system bus" (the Avahi client library does) reach
  # the private daemon, never a real one.
  export DBUS_SYSTEM_BUS_ADDRESS="$bus"
  log "avahi-daemon up (pid $AVAHI_PID, namespace $SERVICES_NETNS, bus $bus)"
}

# services_start [SOUND_SERVER...]: starts the sound servers named (pulseaudio, pipewire; by
# default pulseaudio), the first being the one the tests reach, then D-Bus and avahi-daemon.
# PipeWire's PulseAudio socket is also exported as VELVANE_TEST_PIPEWIRE_SERVER. On failure
# prints why and returns non-zero (the caller exits).
services_start() {
  local -a servers=("$@")
  [ "${#servers[@]}" -gt 0 ] || servers=(pulseaudio)
  mkdir -p "$SERVICES_LOGS"
  # Sockets live under a short path: unix socket paths are limited to 107 bytes.
  SERVICES_DIR="$(mktemp -d "${TMPDIR:-/tmp}/velvane-services.XXXXXX")"
  export PULSE_CLIENTCONFIG="$SERVICES_DIR/pulse-client.conf"
  echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
  local server
  for server in "${servers[@]}"; do
    case "$server" in
      pulseaudio)
        start_pulse || {
          warn "PulseAudio failed to start; log: $SERVICES_LOGS/pulseaudio.log"
          return 1
        }
        ;;
      pipewire)
        start_pipewire || {
          warn "PipeWire failed to start; logs: $SERVICES_LOGS/{pipewire,wireplumber,pipewire-pulse}.log"
          return 1
        }
        ;;
      *)
        warn "unknown sound server '$server' (pulseaudio or pipewire)"
        return 1
        ;;
    esac
  done
  case "${servers[0]}" in
    pulseaudio) use_pulse_server "$PULSEAUDIO_SERVER" ;;
    pipewire) use_pulse_server "$VELVANE_TEST_PIPEWIRE_SERVER" ;;
  esac
  start_avahi || {
    warn "the avahi service failed to start; logs: $SERVICES_LOGS/{dbus,avahi-daemon}.log"
    return 1
  }
  export VELVANE_REQUIRE_SERVICES=1
}

# Stops every service this script started and deletes the namespace; safe to call twice.
services_stop() {
  local root_tag=""
  [ "$AVAHI_AS_ROOT_VIA_SUDO" -eq 1 ] && root_tag=root
  stop_pid "$AVAHI_PID" "$root_tag"
  AVAHI_PID=""
  stop_pid "$DBUS_PID"
  DBUS_PID=""
  stop_pid "$PULSE_PID"
  PULSE_PID=""
  stop_pid "$PIPEWIRE_PULSE_PID"
  PIPEWIRE_PULSE_PID=""
  stop_pid "$WIREPLUMBER_PID"
  WIREPLUMBER_PID=""
  stop_pid "$PIPEWIRE_PID"
  PIPEWIRE_PID=""
  if [ "$SERVICES_NETNS_MADE" -eq 1 ]; then
    as_root ip netns delete "$SERVICES_NETNS" 2>/dev/null || true
    SERVICES_NETNS_MADE=0
  fi
  if [ -n "$SERVICES_DIR" ] && [ -d "$SERVICES_DIR" ]; then
    rm -rf "$SERVICES_DIR"
  fi
  SERVICES_DIR=""
}
