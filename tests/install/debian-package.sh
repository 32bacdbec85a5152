#!/usr/bin/env bash
# Builds the Debian package of the build directory and checks its file list
# and dependencies with dpkg-deb.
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
    ./usr/share/pylo/web/index.html ./usr/share/pylo/web/js/main.js ./usr/share/pylo/web/vendor/chart.min.js \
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
exit $failures
