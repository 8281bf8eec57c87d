#!/bin/sh
# Runs a program of the Windows build under Wine with a disk of 1 MiB: a
# tmpfs mounted over FOLDER/disk in a mount namespace of its own, so nothing
# stays mounted, and the program given "Z:FOLDER/disk" as its last argument.
# The Wine server opens the files, and the test run's shared one lives outside
# the namespace where it could not see the mount: the program runs with a
# Wine prefix of its own, FOLDER/prefix, whose server starts inside.
#
#   fulldisk-wine.sh WINE-RUN FOLDER PROGRAM [ARGS...]
#
# As root a private mount namespace is enough; anyone else is made root in a
# user namespace of their own. Where no file system can be mounted the test
# fails: it is not skipped.
set -eu

if [ "${1:-}" = --inside ]; then
    shift
    wine_run=$1
    folder=$2
    shift 2
    mount -t tmpfs -o size=1m velkor-full-disk "$folder/disk"
    export WINEPREFIX="$folder/prefix"
    status=0
    "$wine_run" "$@" "Z:$folder/disk" </dev/null || status=$?
    "$wine_run" --stop
    exit "$status"
fi

wine_run=$1
folder=$2
mkdir -p "$folder/disk" "$folder/prefix"
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private -- sh "$0" --inside "$@"
fi
exec unshare --user --map-root-user --mount --propagation private -- sh "$0" --inside "$@"
