#!/usr/bin/env bash
# Installs the build into a temporary prefix, mounts the prefix read-only in a
# private mount namespace (this holds for root too), and runs the installed
# programs from it as a hospital's users would.
# Usage: read-only-install.sh BUILD_DIR INSTALLED_CHECK SAMPLE_REVIEW
set -euo pipefail
build=$1
check=$2
sample=$3

if [ "$(id -u)" -ne 0 ] || ! unshare -m -n true 2>/dev/null; then
    echo "skipped: needs root and mount and network namespaces (unshare -m -n)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$check" "$prefix/bin/"
for user in root other; do
    mkdir -p "$work/$user/home" "$work/$user/run" "$work/$user/cwd"
    chmod 700 "$work/$user/run"
done
chown -R 65534:65534 "$work/other"

# A network namespace of its own too: the instance locks (abstract sockets) of the
# programs started here meet no copy running outside.
unshare -m -n --propagation private bash -euo pipefail -s "$prefix" "$work" "$sample" "$(basename "$check")" <<'INNER'
prefix=$1
work=$2
sample=$3
check=$4
mount --bind "$prefix" "$prefix"
mount -o remount,bind,ro "$prefix"
if touch "$prefix/bin/probe" 2>/dev/null; then
    echo "FAIL: the prefix can still be written"
    exit 1
fi

unset XDG_CONFIG_HOME XDG_STATE_HOME
export QT_QPA_PLATFORM=offscreen HOME=$work/root/home XDG_RUNTIME_DIR=$work/root/run
cd "$work/root/cwd"

"$prefix/bin/pylo-screen" --version | grep -qx "pylo-screen [0-9.]*"
review=$("$prefix/bin/pylo-screen" group --input "$sample")
echo "$review" | grep -q '^  "status": 0,$' || { echo "FAIL: pylo-screen review: $review"; exit 1; }
echo "$review" | grep -q '^  "iDDCount": [1-9]' || { echo "FAIL: pylo-screen found nothing: $review"; exit 1; }
echo "pylo-screen reviewed the sample prescription from the read-only prefix"

"$prefix/bin/$check"
echo "the start-up code ran, reviewed and ended cleanly from the read-only prefix"

# The installed pylo itself starts: its work database appears in the user's
# runtime directory. A second user's copy is not blocked by the first; a
# second copy of the same user's is.
# Waits for a file to appear while the process that makes it runs, at most
# two minutes: a machine under load starts slowly, and a program that ended
# will not make it.
wait_for() {
    for _ in $(seq 1 1200); do
        [ -e "$1" ] && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
rm -f "$HOME/.config/pylo/Pylo.ini"
"$prefix/bin/pylo" &
first=$!
other=
stop() {
    kill "$first" $other 2>/dev/null || true
    wait 2>/dev/null || true
}
trap stop EXIT
wait_for "$work/root/run/pylo/pylotmp.sqlite" "$first" || { echo "FAIL: the installed pylo did not start"; exit 1; }
(cd "$work/other/cwd" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$work/other/home" XDG_RUNTIME_DIR="$work/other/run" "$prefix/bin/pylo") &
other=$!
wait_for "$work/other/run/pylo/pylotmp.sqlite" "$other" \
    || { echo "FAIL: a second user's pylo was blocked by the first"; exit 1; }
kill -0 "$first"
echo "the installed pylo started for two users at once"

# A second copy for the same user says that one runs already and exits with
# 255 once the box is answered. The box is modal, so this copy runs on an X
# server of its own, reachable only in this namespace, where xdotool presses
# Return in it.
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
Xvfb :75 -nolock -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
xserver=$!
other="$other $xserver"
ready=
for _ in $(seq 1 600); do
    DISPLAY=:75 xdotool getdisplaygeometry >/dev/null 2>&1 && { ready=yes; break; }
    kill -0 "$xserver" 2>/dev/null || break
    sleep 0.1
done
[ -n "$ready" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
DISPLAY=:75 QT_QPA_PLATFORM=xcb "$prefix/bin/pylo" >/dev/null 2>&1 &
second=$!
other="$other $second"
box=$(DISPLAY=:75 timeout 120 xdotool search --sync --onlyvisible --name "^Veltrane 2004$" | head -n 1) || true
[ -n "$box" ] || { echo "FAIL: a second copy for the same user showed no box"; exit 1; }
DISPLAY=:75 timeout 60 xdotool windowfocus --sync "$box" key Return
for _ in $(seq 1 600); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.1
done
status=0
kill -0 "$second" 2>/dev/null && kill "$second"
wait "$second" || status=$?
[ "$status" -eq 255 ] || { echo "FAIL: a second copy for the same user ended with $status, not 255"; exit 1; }
kill -0 "$first"
echo "a second copy for the same user showed its box and exited with 255"
stop
trap - EXIT

# Nothing was written to the current directories.
for user in root other; do
    if [ -n "$(ls -A "$work/$user/cwd")" ]; then
        echo "FAIL: left in the current directory: $(ls -A "$work/$user/cwd")"
        exit 1
    fi
done
INNER
