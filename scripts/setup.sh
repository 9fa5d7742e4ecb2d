#!/usr/bin/env bash
# Installs what the build needs and is missing, then cross-builds the third-party libraries once
# into the dependency cache of the build tree. Quick when everything is present.
#
# usage: scripts/setup.sh <build dir> [i686|x86_64]   (QV_BENCH_TOOLS=1: also what make bench needs)
#   The architecture (i686 by default) chooses the cross toolchain of the dependency cache.
set -euo pipefail

build_dir=$(realpath -m "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$build_dir/deps"
arch=${2:-i686}
case "$arch" in
i686 | x86_64) ;;
*) printf '[setup] unknown architecture %s\n' "$arch" >&2; exit 2 ;;
esac
toolchain="$root/cmake/toolchain-$arch-mingw.cmake"

log() { printf '[setup] %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- Debian packages -------------------------------------------------------------------------

# The native sanitizer and fuzzing build of the portable core uses clang with its runtime
# libraries (libFuzzer among them), Debian's native GoogleTest, Expat and zlib.
packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 cmake ninja-build dpkg-dev googletest clang-format libz-mingw-w64-dev zip
    clang libclang-rt-dev libgtest-dev libexpat1-dev zlib1g-dev)
# Wine runs in a network namespace of its own (scripts/hermetic.sh): unshare, nsenter and flock
# of util-linux, ip of iproute2.
packages+=(util-linux iproute2)
# Import libraries for Microsoft's toolchain (llvm-dlltool) and their test, a host compiled by
# clang in MSVC mode and linked by lld-link.
packages+=(llvm lld)
# make bench sets QV_BENCH_TOOLS=1: the plot of its curves needs gnuplot (without X), which the
# build and the tests do not.
if [ "${QV_BENCH_TOOLS:-0}" = 1 ]; then
    packages+=(gnuplot-nox)
fi

missing_packages() {
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

install_packages() {
    local missing
    missing=$(missing_packages)
    [ -z "$missing" ] && return 0
    log "installing: $missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -q
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
}

# --- Source entry for apt-get source ---------------------------------------------------------

# A deb-src entry for the suites that the machine's package sources already name, without the
# security suite (its source files may be missing from the mirror).
srclist=/etc/apt/sources.list.d/quorvel-src.sources

# Prints "URI suite..." for each Debian archive entry of the machine's package sources, from
# the deb822 files and from the one-line list; other archives and the security suite are left
# out.
debian_sources() {
    local files=(/etc/apt/sources.list.d/*.sources)
    if [ -e "${files[0]}" ]; then
        awk -v RS= '
            /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*debian/ && !/(^|\n)URIs:[^\n]*security/ {
                n = split($0, lines, "\n")
                for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^URIs:/) { split(lines[i], u, " "); uri = u[2] }
                    if (lines[i] ~ /^Suites:/) { sub(/^Suites:[ \t]*/, "", lines[i]); suites = lines[i] }
                }
                print uri, suites
            }' "${files[@]}"
    fi
    if [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
                if ($i ~ /debian/ && $i !~ /security/) print $i, $(i + 1)
            }' /etc/apt/sources.list
    fi
}

# With -q, grep answers 0 on a match even when some of the files do not exist.
has_deb_src() {
    grep -q -s -E '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

ensure_deb_src() {
    has_deb_src && return 0
    local entries uri suites
    entries=$(debian_sources)
    uri=$(awk 'NR == 1 {print $1}' <<<"$entries")
    suites=$(awk '{for (i = 2; i <= NF; i++) if ($i !~ /security/) print $i}' <<<"$entries" | sort -u | tr '\n' ' ')
    if [ -z "$uri" ] || [ -z "${suites// /}" ]; then
        log "no Debian package source found"
        exit 1
    fi
    log "adding deb-src entry: $uri $suites"
    as_root tee "$srclist" >/dev/null <<EOF
Types: deb-src
URIs: $uri
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -q
}

# --- Cross-built libraries -------------------------------------------------------------------

quietly() {
    # Runs a command with its output kept in a log that is shown only when it fails.
    local out
    if ! out=$("$@" 2>&1); then
        printf '%s\n' "$out" | tail -n 40 >&2
        log "failed: $*"
        exit 1
    fi
}

cross_configure() {
    # cross_configure <source> <build> <install> [cmake options...]
    local src=$1 bld=$2 inst=$3
    shift 3
    quietly cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$inst" "$@"
}

build_and_install() {
    quietly cmake --build "$1"
    quietly cmake --install "$1"
}

# The version of Debian's expat source package that apt-get source would fetch now (empty
# when the machine has no source entry yet).
expat_source_version() {
    apt-cache showsrc expat 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n1
}

# A dependency is rebuilt when its stamp is missing or names another package version than the
# one at hand (an unknown current version keeps what was built).
stamp_is_current() {
    local stamp=$1 version=$2
    [ -f "$stamp" ] || return 1
    [ -z "$version" ] || [ "$(cat "$stamp")" = "$version" ]
}

# The generated configuration defines XML_DTD without a value, while the patched sources test
# "XML_DTD == 1"; give it the value so that DTD support (and its entity-amplification
# protection) stays in. A configuration of another shape fails set-up instead of building
# without it.
patch_expat_config() {
    local config=$1
    if ! grep -qE '^#define XML_DTD( 1)?$' "$config"; then
        log "expat_config.h has no XML_DTD definition to patch: check the Expat build options"
        exit 1
    fi
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$config"
    if ! grep -qx '#define XML_DTD 1' "$config"; then
        log "patching XML_DTD in expat_config.h failed"
        exit 1
    fi
}

build_expat() {
    stamp_is_current "$cache/expat/.done" "$(expat_source_version)" && return 0
    ensure_deb_src
    log "building Expat for the cross compiler"
    local work="$cache/src"
    rm -rf "$work/expat" "$work/expat-build" "$cache/expat"
    mkdir -p "$work/expat"
    (cd "$work/expat" && quietly apt-get source -q expat)
    local src
    src=$(find "$work/expat" -maxdepth 1 -mindepth 1 -type d -name 'expat-*' | head -n1)
    [ -n "$src" ] || { log "expat source not found"; exit 1; }
    # The Debian source keeps the library in its expat/ subfolder when it has one.
    [ -f "$src/expat/CMakeLists.txt" ] && src="$src/expat"
    cross_configure "$src" "$work/expat-build" "$cache/expat" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
        -DEXPAT_BUILD_PKGCONFIG=OFF
    patch_expat_config "$work/expat-build/expat_config.h"
    build_and_install "$work/expat-build"
    expat_source_version >"$cache/expat/.done"
}

googletest_version() { dpkg-query -W -f='${Version}' googletest 2>/dev/null; }

build_googletest() {
    stamp_is_current "$cache/googletest/.done" "$(googletest_version)" && return 0
    log "building GoogleTest for the cross compiler"
    rm -rf "$cache/googletest" "$cache/src/googletest-build"
    cross_configure /usr/src/googletest "$cache/src/googletest-build" "$cache/googletest" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    build_and_install "$cache/src/googletest-build"
    googletest_version >"$cache/googletest/.done"
}

install_packages
mkdir -p "$cache"
build_expat
build_googletest

# Said once per make run; wine-run then falls back without a word.
# shellcheck source=scripts/hermetic.sh
. "$root/scripts/hermetic.sh"
if ! reason=$(hermetic_probe); then
    log "no network namespace for Wine ($reason): the tests and the demo run in the machine's network, and their name-service queries reach its resolver"
fi
