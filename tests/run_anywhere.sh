#!/bin/sh
# Runs every test program of a build directly, without ctest, from a folder of its own
# outside the source and build trees, and with none of the environment ctest sets; each
# must pass as it does under ctest.
#   tests/run_anywhere.sh BUILD_DIR
build=$(cd "${1:?usage: run_anywhere.sh BUILD_DIR}" && pwd) || exit 2
elsewhere=$(mktemp -d) || exit 2
trap 'rm -rf "$elsewhere"' EXIT
failed=0
for program in "$build"/tests/tst_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=$(basename "$program")
    log="$elsewhere/$name.log"
    if (cd "$elsewhere" && env -u QT_QPA_PLATFORM -u LANG -u LC_ALL "$program" > "$log" 2>&1); then
        echo "pass  $name"
    else
        echo "FAIL  $name: $(grep -E '^Totals:' "$log" || tail -n 1 "$log")"
        grep -E '^FAIL!' "$log" | head -n 5
        failed=1
    fi
done
exit $failed
