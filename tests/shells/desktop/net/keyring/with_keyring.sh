#!/usr/bin/env bash
# Runs a test program against a keyring of its own: a private D-Bus session whose Secret
# Service is a gnome-keyring-daemon keeping its files in a temporary folder, so that tests
# never touch the user's keyring. ZOKET_TEST_KEYRING chooses what the program finds:
#   unlocked    (the default) a login collection, unlocked: the usual desktop
#   locked      a login collection that stays locked, with no display for an unlock prompt
#   prompt      the same, but the unlock prompt shows on a virtual display nobody looks at
#   no-service  a session bus on which nothing provides the Secret Service
#   no-bus      no session bus at all
# HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_CACHE_HOME and TMPDIR point into
# the temporary folder (Mesa's shader cache excepted, see below), which is removed afterwards.
# Exits 77 (skipped) with the reason when the keyring cannot start here.
#
# Usage: with_keyring.sh PROGRAM [ARGUMENTS...]
set -uo pipefail

mode=${ZOKET_TEST_KEYRING:-unlocked}
skip() {
  printf 'with_keyring: %s; skipped\n' "$*" >&2
  exit 77
}

# Inside the private session (the script runs itself there): start the keyring, run the program.
if [[ ${1:-} == --in-session ]]; then
  shift
  case $mode in
  unlocked)
    gnome-keyring-daemon --unlock --components=secrets <"$ZOKET_KEYRING_ROOT/password" \
      >/dev/null || skip "gnome-keyring-daemon does not start"
    printf 'probe' | secret-tool store --label='Zoket test probe' zoket-probe 1 ||
      skip "the keyring takes no secret"
    secret-tool clear zoket-probe 1
    ;;
  locked | prompt)
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 ||
      skip "gnome-keyring-daemon does not start"
    ;;
  esac
  exec "$@"
fi

# CTest lists the tests this way; that needs no keyring.
for argument in "$@"; do
  [[ $argument == --gtest_list_tests ]] && exec "$@"
done

for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/zoket-keyring.XXXXXX") || skip "no temporary folder"
# Every process started for this run carries ZOKET_KEYRING_ROOT=$root in its environment. Some
# outlive their session (a daemon that never saw its bus, a prompt and its helpers), so at the
# end they are found by that mark and ended.
ours=()
find_ours() {
  local environs=(/proc/[0-9]*/environ) environ pid
  ours=()
  # The grep started here is not among the processes listed before it.
  while read -r environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" ]] || ours+=("$pid")
  done < <(grep -lzxF "ZOKET_KEYRING_ROOT=$root" "${environs[@]}" 2>/dev/null)
}
cleanup() {
  find_ours
  if ((${#ours[@]})); then
    kill "${ours[@]}" 2>/dev/null
    for _ in {1..100}; do
      find_ours
      ((${#ours[@]})) || break
      sleep 0.05
    done
    ((${#ours[@]})) && kill -KILL "${ours[@]}" 2>/dev/null
  fi
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Mesa keeps the shaders it compiled for the software renderer in the user's cache folder. In
# the private one below, each run of the real program compiled them all again before its first
# frame: most of a minute under the sanitizers on a busy machine, longer than a test waits for a
# capture. The folder holds compiled shaders only, nothing of a keyring's.
users_cache=${XDG_CACHE_HOME:-${HOME:-}/.cache}
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$users_cache/mesa_shader_cache}
mkdir -m 700 "$root/home" "$root/data" "$root/run" "$root/tmp" "$root/config" "$root/cache"
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run TMPDIR=$root/tmp \
  XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache ZOKET_TEST_KEYRING=$mode
# No window for a prompt, and nothing of the user's own session; a prompt that does show
# starts no accessibility bus.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export NO_AT_BRIDGE=1
# The keyring's password is made for this run and lives in the temporary folder.
(umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$root/password")
export ZOKET_KEYRING_ROOT=$root

# The login collection is made in a first session; the daemon of the next one finds it and is
# given no password. Each session has its own runtime folder, so the next daemon cannot join
# the first one while that is still ending.
make_locked_keyring() {
  XDG_RUNTIME_DIR=$root/tmp dbus-run-session -- \
    gnome-keyring-daemon --unlock --components=secrets <"$root/password" >/dev/null ||
    skip "gnome-keyring-daemon does not start"
  [[ -f $XDG_DATA_HOME/keyrings/login.keyring ]] || skip "gnome-keyring-daemon made no keyring"
}

case $mode in
unlocked)
  dbus-run-session -- "$0" --in-session "$@"
  ;;
locked)
  make_locked_keyring
  dbus-run-session -- "$0" --in-session "$@"
  ;;
prompt)
  command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  make_locked_keyring
  # Xvfb picks a free display and writes its number once it takes connections.
  Xvfb -displayfd 3 -nolisten tcp 3>"$root/display" >/dev/null 2>&1 &
  for _ in $(seq 200); do
    [[ -s $root/display ]] && break
    sleep 0.05
  done
  [[ -s $root/display ]] || skip "Xvfb does not start"
  DISPLAY=:$(tr -d ' \n' <"$root/display")
  export DISPLAY
  dbus-run-session -- "$0" --in-session "$@"
  ;;
no-service)
  # The standard session bus would start gnome-keyring on demand; this one knows no services.
  cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-run-session --config-file="$root/bus.conf" -- "$0" --in-session "$@"
  ;;
no-bus)
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$root/run/no-bus
  "$@"
  ;;
*)
  printf 'with_keyring: unknown ZOKET_TEST_KEYRING "%s"\n' "$mode" >&2
  exit 2
  ;;
esac
