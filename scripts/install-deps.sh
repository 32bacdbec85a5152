#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libcli11-dev pxlib-dev libcpp-httplib-dev libboost-dev
    libpq-dev libssl-dev libsodium-dev libjemalloc-dev postgresql-15
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-translations-l10n fonts-arphic-uming
    poppler-utils nginx openssl curl wrk xvfb xdotool
    libjs-chart.js chromium chromium-driver python3-selenium
    help2man appstream desktop-file-utils dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "These packages are missing and this is not root (nor is sudo available): ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
