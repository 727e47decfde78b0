#!/bin/sh
# Runs one share of a test program's rows in one run of the program, so that ctest runs a
# long test program as several at once: the rows the program lists (-datatags), the k-th
# of them in share k modulo SHARES.
#   run_shard.sh PROGRAM SHARE SHARES
program=$1 share=$2 shares=$3
rows=$("$program" -datatags) || exit 1
set --
k=0
while IFS= read -r line; do
    [ -n "$line" ] || continue
    if [ $((k % shares)) -eq "$share" ]; then
        rest=${line#* }        # without the class name
        function=${rest%% *}
        case $rest in
            *" "*) set -- "$@" "$function:${rest#* }" ;;
            *) set -- "$@" "$function" ;;
        esac
    fi
    k=$((k + 1))
done <<ROWS
$rows
ROWS
[ $# -gt 0 ] || exit 0
exec "$program" "$@"
