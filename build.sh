#!/usr/bin/env bash
# Sets up what Tessaveldrimoor needs on Debian 12, builds it, then runs it or its tests.
#   ./build.sh run    install missing packages, build, install into build/run and start
#                     that installed copy (with the arguments after "run"): its settings
#                     and archives go into your own folders (~/.config/ZEMRIT,
#                     ~/Documents/Tessaveldrimoor), never into the build folder
#   ./build.sh test   install missing packages, then everything CI checks:
#                     1. build (warnings are errors, benchmarks included) and run every test
#                        headless, each benchmark once in its smoke mode;
#                     2. hardening-check on the program and kvn;
#                     3. build with AddressSanitizer and UndefinedBehaviorSanitizer and run
#                        every test under them (build-asan);
#                     4. build the fuzz targets with clang and run each for FUZZ_SECONDS
#                        (default 30) over its seed files (build-fuzz).
set -euo pipefail

cd "$(dirname "$0")"
mode="${1:-run}"
[ $# -gt 0 ] && shift  # what follows "run" goes to the program
build_dir="${BUILD_DIR:-build}"
jobs="$(nproc)"

packages=(cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libgl-dev libx11-dev zlib1g-dev libminizip-dev libsodium-dev libzxcvbn-dev libgit2-dev
          fonts-liberation poppler-utils qt6-translations-l10n zip unzip)
if [ "$mode" = test ]; then
    # Benchmarks (bench_store compares with OpenSSL), the fuzz build (clang and its
    # libFuzzer and sanitizer runtimes), hardening-check, the validators of the installed desktop
    # entry and AppStream metainfo and the compiler of the archives' file type (the install test),
    # the independent reading of a
    # version-3 archive in the tests (python3-nacl dbus), and a session bus of the test's own for
    # the screen's lock (dbus-run-session), lintian and man for the package test, and python3
    # for the check of the folders' layers.
    packages+=(libssl-dev clang libclang-rt-14-dev devscripts desktop-file-utils appstream shared-mime-info python3-nacl
               dbus lintian man-db python3)
fi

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

stage() {
    echo
    echo "==== $* ($(date +%H:%M:%S))"
}

# The program and kvn carry every hardening flag of the build. Control-flow protection
# shows in a binary only where the C library's start files carry it too (Debian 12's do
# not): it is required where the tool chain can give it.
check_hardening() {
    local start_file options=()
    start_file="$(${CXX:-g++} -print-file-name=Scrt1.o)"
    if ! readelf -n "$start_file" 2>/dev/null | grep -q "x86 feature: IBT, SHSTK"; then
        echo "(control-flow protection not checked: $start_file is built without it)"
        options+=(--nocfprotection)
    fi
    hardening-check "${options[@]}" "$build_dir/bin/Tessaveldrimoor" "$build_dir/bin/kvn"
}

# Each fuzz target over its seed files (what it finds new goes to build-fuzz/work); an input
# that crashes or hangs a target is kept in build-fuzz/findings and fails the run.
run_fuzzers() {
    local seconds="${FUZZ_SECONDS:-30}" pair name seeds log
    mkdir -p build-fuzz/findings
    for pair in archive_reader:archive archive_v3:archive3 language_file:language settings_file:settings; do
        name="fuzz_${pair%%:*}"
        seeds="${pair#*:}"
        log="build-fuzz/work/$name.log"
        rm -rf "build-fuzz/work/$seeds" && mkdir -p "build-fuzz/work/$seeds"
        echo "$name: ${seconds} s over build-fuzz/fuzz/corpus/$seeds"
        if ! "build-fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
                -artifact_prefix=build-fuzz/findings/ "build-fuzz/work/$seeds" "build-fuzz/fuzz/corpus/$seeds" \
                >"$log" 2>&1; then
            cat "$log"
            echo "$name found a fault; the input is in build-fuzz/findings" >&2
            return 1
        fi
        grep -E "^stat::number_of_executed_units|^Done" "$log" || true
    done
}

case "$mode" in
run)
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build_dir" -j"$jobs"
    # An installed copy, not the portable one in build/bin: notes made with it survive a
    # new clone or "rm -rf build". The tests keep running portable copies of their own.
    run_prefix="$(cd "$build_dir" && pwd)/run"
    cmake --install "$build_dir" --prefix "$run_prefix" >/dev/null
    exec "$run_prefix/bin/tessaveldrimoor" "$@"
    ;;
test)
    stage "Build and tests"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_WERROR=ON -DWITH_BENCHMARKS=ON
    cmake --build "$build_dir" -j"$jobs"
    (cd "$build_dir" && ctest --output-on-failure --timeout 900 -j"$jobs")

    stage "Hardening"
    check_hardening

    stage "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_ASAN=ON
    cmake --build build-asan -j"$jobs"
    (cd build-asan && ctest --output-on-failure --timeout 1800 -j"$jobs")

    stage "Fuzz targets"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_FUZZER=ON -DWITH_TESTS=OFF
    cmake --build build-fuzz -j"$jobs" --target fuzz_corpus fuzz_archive_reader fuzz_archive_v3 fuzz_language_file \
        fuzz_settings_file
    run_fuzzers
    stage "All checks passed"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
