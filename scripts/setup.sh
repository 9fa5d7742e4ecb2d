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

# --- The source of the installed Expat --------------------------------------------------------

# The Expat that ships is built from the source of the installed libexpat1-dev, the security
# suite's when that is where it came from, and the native sanitizer and fuzzing build compiles
# that same source tree (tests/native), so that what is fuzzed is what ships. The source is
# fetched through a deb-src entry of the archive and suite that offer the installed version,
# kept with apt's lists of its own in the dependency cache: the machine's package sources stay
# as they are. Without that source, set-up fails: another version is never taken instead.
expat_package=libexpat1-dev
apt_state="$cache/apt"

installed_expat_version() { dpkg-query -W -f='${Version}' "$expat_package" 2>/dev/null; }

# "URI suite component" of the archive that offers the given version of the package, from the
# machine's package lists (empty when none does).
expat_origin() {
    apt-cache madison "$expat_package" 2>/dev/null | awk -F'|' -v version="$1" '
        { gsub(/^[ \t]+|[ \t]+$/, "", $2); gsub(/^[ \t]+|[ \t]+$/, "", $3) }
        $2 == version && $3 ~ / Packages$/ {
            split($3, f, " "); n = split(f[2], sc, "/")
            print f[1], sc[1], (n > 1 ? sc[2] : "main"); exit
        }'
}

apt_private() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_state/sources" \
        -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state/cache" \
        -o APT::Sandbox::User=root "$@"
}

fail_expat_source() {
    log "the source of expat $1 (the installed $expat_package) cannot be fetched: $2"
    log "the Expat that ships must be built from the installed version's source; no other version is taken"
    exit 1
}

# fetch_expat_source <version> <folder>: the source package of that exact version, unpacked with
# Debian's patches into <folder>.
fetch_expat_source() {
    local version=$1 into=$2 origin uri suite component out
    origin=$(expat_origin "$version")
    if [ -z "$origin" ]; then
        # The machine's lists may be older than the installed package.
        as_root apt-get update -q >/dev/null 2>&1 || true
        origin=$(expat_origin "$version")
    fi
    [ -n "$origin" ] || fail_expat_source "$version" "no package source of this machine offers that version (apt-cache madison $expat_package)"
    read -r uri suite component <<<"$origin"
    log "fetching the source of expat $version from $uri $suite"
    rm -rf "$apt_state"
    mkdir -p "$apt_state/sources" "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
    cat >"$apt_state/sources/expat.sources" <<EOF
Types: deb-src
URIs: $uri
Suites: $suite
Components: $component
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    out=$(apt_private update 2>&1) || fail_expat_source "$version" "apt-get update of $uri $suite failed: $(tail -n 3 <<<"$out")"
    out=$( (cd "$into" && apt_private source "expat=$version") 2>&1) ||
        fail_expat_source "$version" "apt-get source from $uri $suite failed: $(tail -n 3 <<<"$out")"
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

# A dependency is rebuilt when its stamp is missing or names another package version than the
# one at hand (an unknown current version keeps what was built).
stamp_is_current() {
    local stamp=$1 version=$2
    [ -f "$stamp" ] || return 1
    [ -z "$version" ] || [ "$(cat "$stamp")" = "$version" ]
}

# The stamp names the version built; expat/source names the source tree, which stays for the
# native build.
build_expat() {
    local version
    version=$(installed_expat_version)
    [ -n "$version" ] || { log "$expat_package is not installed"; exit 1; }
    stamp_is_current "$cache/expat/.done" "$version" && [ -f "$cache/expat/source" ] && return 0
    log "building Expat $version for the cross compiler"
    local work="$cache/src"
    rm -rf "$work/expat" "$work/expat-build" "$cache/expat"
    mkdir -p "$work/expat"
    fetch_expat_source "$version" "$work/expat"
    local src
    src=$(find "$work/expat" -maxdepth 1 -mindepth 1 -type d -name 'expat-*' | head -n1)
    [ -n "$src" ] || { log "expat source not found"; exit 1; }
    local fetched
    fetched=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
    [ "$fetched" = "$version" ] || fail_expat_source "$version" "the package fetched is $fetched"
    # The Debian source keeps the library in its expat/ subfolder when it has one.
    [ -f "$src/expat/CMakeLists.txt" ] && src="$src/expat"
    cross_configure "$src" "$work/expat-build" "$cache/expat" -C "$root/cmake/ExpatOptions.cmake"
    quietly "$root/scripts/patch-expat-config" "$work/expat-build/expat_config.h"
    build_and_install "$work/expat-build"
    printf '%s\n' "$src" >"$cache/expat/source"
    printf '%s\n' "$version" >"$cache/expat/.done"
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
