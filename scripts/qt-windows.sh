#!/usr/bin/env bash
# Builds the Windows Qt that velkor.exe links against, once per machine, from
# Debian's own source of the Qt that the Linux build uses (qt6-base 6.4.2),
# cross-compiled with MinGW-w64 as static libraries.
#
#   scripts/qt-windows.sh           build it if missing; print its prefix last
#   scripts/qt-windows.sh --prefix  print the prefix it is (or would be) in
#
# The result lives in ${XDG_CACHE_HOME:-~/.cache}/velkor/qt-<version>-mingw-
# static-<hash of the options>: a change of options gets a new folder. It is
# built and installed under a temporary name and renamed only once complete,
# so an interrupted or failed build never leaves a prefix that looks usable.
# The source is fetched with a private apt configuration (the system's apt
# sources are not touched), checked against the .dsc checksums, and unpacked
# in the cache's work folder, which is removed after a good build.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
package=qt6-base
jobs="${JOBS:-$(nproc)}"

# What to build and where it goes: cmake/windows-qt.cmake says, for this
# script and the toolchain file alike.
version=
prefix=
options=()
while IFS= read -r line; do
    case $line in
    version=*) version=${line#version=} ;;
    prefix=*) prefix=${line#prefix=} ;;
    option=*) options+=("${line#option=}") ;;
    esac
done < <(cmake -P "$here/../cmake/windows-qt.cmake" 2>&1)
if [[ -z $version || -z $prefix || ${#options[@]} -eq 0 ]]; then
    echo "qt-windows: cmake/windows-qt.cmake did not say what to build" >&2
    exit 1
fi
cache_root="$(dirname "$prefix")"
key="${prefix##*-}"

if [[ ${1:-} == --prefix ]]; then
    echo "$prefix"
    exit 0
fi

if [[ -f $prefix/.complete ]]; then
    echo "qt-windows: using $prefix"
    echo "$prefix"
    exit 0
fi

echo "qt-windows: Qt $version for Windows is not built on this machine yet; building it"
echo "qt-windows: once, into $prefix"
echo "qt-windows: this takes about 25 minutes on 2 idle cores (about 860 steps)"

work="$cache_root/work-$version-$key"
staging="$prefix.partial"
rm -rf "$staging"
mkdir -p "$work"
start=$SECONDS

# --- The source, through a private apt configuration ----------------------
src="$work/qtbase-everywhere-src-$version"
if [[ ! -f $src/.unpacked ]]; then
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$work/download"
    # The machine's own Debian sources (its mirror or proxy included), as
    # deb-src: deb822 stanzas and one-line entries of this release's suites.
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    mkdir -p "$apt_dir/sources.list.d"
    : >"$apt_dir/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        awk -v c="$codename" '
            /^[ \t]*deb[ \t]/ {
                line = $0; sub(/^[ \t]*deb/, "deb-src", line)
                n = split(line, f, /[ \t]+/); i = 2
                if (f[2] ~ /^\[/) { while (i <= n && f[i] !~ /\]$/) i++; i++ }
                suite = f[i + 1]
                if (suite == c || suite == c "-updates" || suite == c "-security") print line
            }' "$file" >>"$apt_dir/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        awk -v c="$codename" '
            BEGIN { RS = ""; ORS = "\n\n" }
            {
                keep = 0; n = split($0, lines, "\n"); out = ""
                for (k = 1; k <= n; k++) {
                    l = lines[k]
                    if (l ~ /^Types:/) { if (l !~ /[ \t]deb([ \t]|$)/) next; l = "Types: deb-src" }
                    if (l ~ /^Suites:/) {
                        m = split(substr(l, 8), s, /[ \t]+/)
                        for (j = 1; j <= m; j++)
                            if (s[j] == c || s[j] == c "-updates" || s[j] == c "-security") keep = 1
                    }
                    out = out l "\n"
                }
                if (keep) printf "%s\n", out
            }' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
    done
    if ! grep -qs '^deb-src\|^Types: deb-src' "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*; then
        echo "qt-windows: no Debian $codename source in the machine's apt sources" >&2
        exit 1
    fi
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
    # The private folders are ours, not apt's own download user's.
    if ((EUID == 0)); then
        apt_opts+=(-o "APT::Sandbox::User=root")
    fi
    mkdir -p "$apt_dir/cache/archives/partial"
    echo "qt-windows: fetching the source of $package $version"
    apt-get "${apt_opts[@]}" -qq update
    # The very version of the host tools (moc, rcc, uic) the cross build uses.
    host="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
    if [[ $host != "$version"+* ]]; then
        echo "qt-windows: the host Qt is $host, not $version" >&2
        exit 1
    fi
    (cd "$work/download" && apt-get "${apt_opts[@]}" -qq source --download-only "$package=$host")
    dsc="$(ls "$work/download"/${package}_"$version"*.dsc | head -n1)"
    # Every file the .dsc lists must match its SHA-256 (apt has already
    # checked the .dsc itself against the signed index).
    awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on && NF==3 {print $1 "  " $3}' "$dsc" \
        >"$work/download/SHA256SUMS"
    if [[ ! -s $work/download/SHA256SUMS ]]; then
        echo "qt-windows: no checksums in $dsc" >&2
        exit 1
    fi
    (cd "$work/download" && sha256sum --quiet -c SHA256SUMS)
    echo "qt-windows: source verified against $(basename "$dsc")"
    rm -rf "$src"
    tar -C "$work" -xf "$work/download"/${package}_"$version"*.orig.tar.xz
    touch "$src/.unpacked"
fi

# --- Configure, build, install into the staging prefix ---------------------
build="$work/build"
if [[ ! -f $build/build.ninja ]]; then
    rm -rf "$build"
    echo "qt-windows: configuring"
    cmake -G Ninja -S "$src" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/toolchain-mingw64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$staging" "${options[@]}" >"$work/configure.log" 2>&1 || {
        tail -n 40 "$work/configure.log" >&2
        exit 1
    }
fi

total="$(ninja -C "$build" -n 2>/dev/null | grep -c '^\[' || true)"
echo "qt-windows: building $total steps with $jobs jobs (progress every 50 steps)"
# Ninja's own [done/total] lines go to the log; every 50th is shown.
set +e
NINJA_STATUS='[%f/%t] ' ninja -C "$build" -j "$jobs" 2>&1 | tee "$work/build.log" |
    while IFS= read -r line; do
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            done_steps=${BASH_REMATCH[1]}
            if ((done_steps % 50 == 0 || done_steps == BASH_REMATCH[2])); then
                echo "qt-windows: $done_steps/${BASH_REMATCH[2]} steps"
            fi
        fi
    done
status=${PIPESTATUS[0]}
set -e
if ((status != 0)); then
    grep -B2 -A20 'FAILED:' "$work/build.log" | head -n 60 >&2 || tail -n 40 "$work/build.log" >&2
    echo "qt-windows: build failed; the log is $work/build.log" >&2
    exit 1
fi

cmake --install "$build" >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log" >&2
    exit 1
}
# Qt's licence texts go with every program linked against it.
mkdir -p "$staging/licences"
cp "$src"/LICENSES/LGPL-3.0-only.txt "$src"/LICENSES/GPL-2.0-only.txt \
    "$src"/LICENSES/GPL-3.0-only.txt "$src"/LICENSES/Qt-GPL-exception-1.0.txt "$staging/licences/"
printf '%s\n' "$version" "${options[@]}" >"$staging/velkor-options.txt"
touch "$staging/.complete"
rm -rf "$prefix"
mv "$staging" "$prefix"
rm -rf "$work"
echo "qt-windows: built in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
echo "$prefix"
