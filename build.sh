#!/usr/bin/env bash
# Sets up what Tessaveldrimoor needs on Debian 12, builds it, then runs it or its tests.
#   ./build.sh run    install missing packages, build, start the program
#   ./build.sh test   install missing packages, build, run every test headless
set -euo pipefail

cd "$(dirname "$0")"
mode="${1:-run}"
build_dir="${BUILD_DIR:-build}"

packages=(cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libgl-dev zlib1g-dev libminizip-dev
          fonts-liberation poppler-utils qt6-translations-l10n zip unzip)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j"$(nproc)"

case "$mode" in
run)
    exec "$build_dir/bin/Tessaveldrimoor"
    ;;
test)
    cd "$build_dir"
    ctest --output-on-failure --timeout 900 -j"$(nproc)"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
