#!/usr/bin/env bash
# Builds the Debian package of the build directory and checks its file list
# and dependencies with dpkg-deb, the service's unit against the installed
# tree, and what the maintainer scripts ask of systemd.
# Usage: debian-package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
deb=$work/pylo_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); made: $(ls "$work")"; exit 1; }

failures=0
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for expected in \
    ./usr/bin/pylo ./usr/bin/pylo-screen ./usr/bin/pylo-import ./usr/bin/pylo-mkdb ./usr/bin/pylo-gendb \
    ./usr/bin/pylo-serve ./usr/share/pylo/data/pylo.sqlite ./usr/share/pylo/data/pylo.html \
    ./usr/lib/systemd/system/pylo-serve.service ./usr/share/pylo/web/index.html ./usr/share/pylo/web/js/main.js ./usr/share/pylo/web/vendor/chart.min.js \
    ./usr/share/applications/net.veltrane.pylo.desktop \
    ./usr/share/icons/hicolor/scalable/apps/net.veltrane.pylo.svg \
    ./usr/share/metainfo/net.veltrane.pylo.metainfo.xml \
    ./usr/share/man/man1/pylo.1.gz ./usr/share/man/man1/pylo-screen.1.gz ./usr/share/man/man1/pylo-import.1.gz \
    ./usr/share/man/man1/pylo-mkdb.1.gz ./usr/share/man/man1/pylo-gendb.1.gz ./usr/share/man/man1/pylo-serve.1.gz; do
    if ! grep -qx -- "$expected" <<<"$files"; then
        echo "FAIL: the package lacks $expected"
        failures=$((failures + 1))
    fi
done
# Nothing outside /usr, and no file of a build or a run.
if grep -v -e '^\./usr/' -e '^\./$' <<<"$files"; then
    echo "FAIL: files outside /usr (above)"
    failures=$((failures + 1))
fi
if grep -e 'pylotmp' -e 'Pylo.ini' -e 'PyloLog' <<<"$files"; then
    echo "FAIL: files of a run in the package (above)"
    failures=$((failures + 1))
fi

[ "$(dpkg-deb -f "$deb" Package)" = pylo ] || { echo "FAIL: package name"; failures=$((failures + 1)); }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "FAIL: version"; failures=$((failures + 1)); }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
# Worked out from the binaries, plus what they load by name.
for package in libc6 libstdc++6 libqt6widgets6 libqt6printsupport6 libsqlite3-0 fonts-arphic-uming \
    qt6-translations-l10n; do
    if ! grep -qxF -- "$package" <<<"$names"; then
        echo "FAIL: Depends lacks $package"
        failures=$((failures + 1))
    fi
done

# The unit against the tree the package installs: its programs and data are there.
root=$work/root
dpkg-deb -x "$deb" "$root"
unit=$root/usr/lib/systemd/system/pylo-serve.service
settings=$(grep -v -e '^#' -e '^$' "$unit" || true)
exec_start=$(sed -n 's/^ExecStart=//p' <<<"$settings")
program=${exec_start%% *}
[ -x "$root$program" ] || { echo "FAIL: ExecStart runs $program, not in the package"; failures=$((failures + 1)); }
# The hospital's reference data lives where no file of the package goes; the demo set is the package's.
data=$(sed -n 's/.*--data \([^ ]*\).*/\1/p' <<<"$exec_start")
if [ -z "$data" ] || grep -q "^\.$data/" <<<"$files" || [[ "$data" == /usr/* ]]; then
    echo "FAIL: --data '$data' is not outside the package's files"
    failures=$((failures + 1))
fi
demo=$(sed -n 's/.*--demo-data \([^ ]*\).*/\1/p' <<<"$exec_start")
[ -f "$root$demo/pylo.sqlite" ] || { echo "FAIL: --demo-data '$demo' holds no pylo.sqlite in the package"; failures=$((failures + 1)); }
state=$(sed -n 's/^StateDirectory=//p' <<<"$settings")
working=$(sed -n 's/^WorkingDirectory=//p' <<<"$settings")
[ -n "$state" ] && [ "$working" = "/var/lib/$state" ] || {
    echo "FAIL: WorkingDirectory=$working is not the state directory of StateDirectory=$state"
    failures=$((failures + 1))
}
# Every /usr path the unit names is one the package installs.
for path in $(grep -o '/usr/[^ ]*' <<<"$settings"); do
    [ -e "$root$path" ] || { echo "FAIL: the unit names $path, not in the package"; failures=$((failures + 1)); }
done
if command -v systemd-analyze >/dev/null && [ -x /bin/kill ]; then
    # Beside the package, what the system provides: systemd's targets and kill.
    verify_root=$work/verify-root
    cp -a "$root" "$verify_root"
    cp -P /usr/lib/systemd/system/*.target "$verify_root/usr/lib/systemd/system/"
    mkdir -p "$verify_root/bin"
    cp -L /bin/kill "$verify_root/bin/kill"
    if ! verified=$(systemd-analyze verify --man=no --root="$verify_root" \
        /usr/lib/systemd/system/pylo-serve.service 2>&1); then
        echo "FAIL: systemd-analyze verify: $verified"
        failures=$((failures + 1))
    elif [ -n "$verified" ]; then
        echo "FAIL: systemd-analyze verify warns: $verified"
        failures=$((failures + 1))
    fi
else
    echo "note: no systemd-analyze, the unit is not verified"
fi

# The maintainer scripts, run against a systemctl that only notes what it is asked, in a mount
# namespace of their own where /run/systemd/system says systemd runs.
control=$work/control
dpkg-deb -e "$deb" "$control"
for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || { echo "FAIL: the package has no $script"; failures=$((failures + 1)); }
done
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "note: the maintainer scripts are not run (needs root and unshare -m)"
    exit $failures
fi
mkdir -p "$work/bin"
cat >"$work/bin/systemctl" <<'FAKE'
#!/bin/sh
echo "$*" >>"$SYSTEMCTL_CALLS"
[ "$1 $2" != "try-restart pylo-serve.service" ] || [ -z "$SYSTEMCTL_RESTART_FAILS" ]
FAKE
chmod +x "$work/bin/systemctl"
# script, arguments | the calls expected, one per line ('' for none)
while IFS='|' read -r run expected; do
    calls=$work/calls
    : >"$calls"
    # shellcheck disable=SC2086  # the arguments are split on purpose
    if ! err=$(unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system &&
        exec "$@"' sh env PATH="$work/bin:$PATH" SYSTEMCTL_CALLS="$calls" $control/$run 2>&1); then
        echo "FAIL: $run failed: $err"
        failures=$((failures + 1))
    fi
    got=$(paste -sd ';' "$calls")
    [ "$got" = "$expected" ] || { echo "FAIL: $run asked systemctl for '$got', not '$expected'"; failures=$((failures + 1)); }
done <<'CASES'
postinst configure|daemon-reload
postinst configure 0.9.0|daemon-reload;try-restart pylo-serve.service
prerm upgrade 1.0.0|
prerm remove|stop pylo-serve.service;disable pylo-serve.service
postrm remove|daemon-reload
postrm upgrade 1.0.0|
CASES
# A new program that does not start fails neither the upgrade nor silently.
err=$(unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system &&
    exec "$@"' sh env PATH="$work/bin:$PATH" SYSTEMCTL_CALLS=/dev/null SYSTEMCTL_RESTART_FAILS=1 \
    "$control/postinst" configure 0.9.0 2>&1) || { echo "FAIL: postinst failed the upgrade: $err"; failures=$((failures + 1)); }
grep -q "journalctl -u pylo-serve" <<<"$err" || { echo "FAIL: postinst did not say the restart failed: $err"; failures=$((failures + 1)); }
exit $failures
