#!/usr/bin/env bash
# Lists every test case that the last CTest run of the given build trees
# skipped, and why (QtTest's SKIP lines in CTest's log). A skip is not a
# pass: with VELKOR_REQUIRE_ALL=1 (CI sets it) any skip fails.
#
#   scripts/skipped.sh BUILD_DIR...
set -euo pipefail

skips=0
for build in "$@"; do
    log="$build/Testing/Temporary/LastTest.log"
    [[ -f $log ]] || continue
    while IFS= read -r line; do
        if ((skips == 0)); then
            echo "Skipped test cases:"
        fi
        skips=$((skips + 1))
        echo "  ${line#SKIP   : }"
    done < <(grep -aE '^SKIP +: ' "$log" | tr -d '\r' || true)
done

if ((skips == 0)); then
    echo "No test case was skipped."
    exit 0
fi
echo "$skips test cases were skipped."
if [[ ${VELKOR_REQUIRE_ALL:-0} == 1 ]]; then
    echo "VELKOR_REQUIRE_ALL=1: a skipped case fails the run." >&2
    exit 1
fi
