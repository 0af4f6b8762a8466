#!/bin/sh
# Runs a program against drivesim on a virtual channel in a directory of its own.
# Usage: run_with_sim.sh DRIVESIM PROGRAM [ARG...]
set -u
sim=$1
shift
dir=$(mktemp -d /tmp/trelm-capi-XXXXXX)
export TRELM_VCAN_DIR="$dir"
export TRELM_SYSFS_ROOT="$dir"
export TRELM_DEV_DIR="$dir"
export TRELM_EXTRA_SERIAL_PORTS=
"$sim" --vcan capi --node 2,name=C\ API\ drive --node 5,product=0x20000005 \
    --object 2,0x2000,0,i16,rw,0 >"$dir/sim.out" 2>&1 &
pid=$!
tries=0
until grep -q '^ready' "$dir/sim.out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "drivesim did not start:" >&2
        cat "$dir/sim.out" >&2
        kill "$pid" 2>/dev/null
        rm -rf "$dir"
        exit 1
    fi
    sleep 0.1
done
"$@"
rc=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$dir"
exit $rc
