#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velkor need.
#
#   scripts/deps.sh              every list in scripts/packages/
#   scripts/deps.sh build run    only build.txt and run.txt
#
# A list holds one package name per line, which may go on with a colon and
# the programs of the package that the tests run (tests/CMakeLists.txt looks
# for them); "@name" takes in the packages of list name.txt; '#' starts a
# comment. Only packages that are not installed yet are fetched, as root
# directly or through sudo.
set -euo pipefail

lists_dir="$(cd "$(dirname "$0")/packages" && pwd)"

lists=()
if (($# == 0)); then
    lists=("$lists_dir"/*.txt)
else
    for name in "$@"; do
        list="$lists_dir/${name%.txt}.txt"
        if [[ ! -f $list ]]; then
            echo "deps: no package list $list" >&2
            exit 2
        fi
        lists+=("$list")
    done
fi

# Every name once, in the order the lists give them.
wanted=()
declare -A seen=()
read_list() { # list file
    local line pkg
    while IFS= read -r line || [[ -n $line ]]; do
        line="${line%%#*}"
        line="${line%%:*}"
        for pkg in $line; do
            if [[ $pkg == @* ]]; then
                read_list "$lists_dir/${pkg#@}.txt"
            elif [[ -z ${seen[$pkg]:-} ]]; then
                seen[$pkg]=1
                wanted+=("$pkg")
            fi
        done
    done <"$1"
}
for list in "${lists[@]}"; do
    read_list "$list"
done

missing=()
for pkg in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
    if [[ $status != "install ok installed" ]]; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "deps: all ${#wanted[@]} packages are installed"
    exit 0
fi

if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    echo "deps: these Debian packages are missing and installing them needs root:" >&2
    echo "    ${missing[*]}" >&2
    echo "deps: install them as root, for example:" >&2
    echo "    sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
