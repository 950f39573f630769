#!/usr/bin/env bash
# Installs everything the build and the tests need, then provides a patched
# JUCE 8 module tree in .cache/juce/modules. Idempotent: a second run only
# checks. Run as root or as a user with sudo.
#
# JUCE is taken from the first of:
#   1. TAVRI_JUCE_DIR (a JUCE checkout, or a folder holding its modules/)
#   2. an installed JUCE 8 (/usr/share/juce, /usr/local/share/juce, /opt/JUCE)
#   3. Debian 13's juce-modules-source-data .deb, fetched through a temporary
#      apt configuration built from this machine's own archive address
#   4. a shallow clone of the JUCE 8.0.8 release tag
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache"
juce_out="$cache/juce"
say() { printf 'setup: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || die "not root and no sudo: run this script as root"
    sudo_cmd=(sudo)
fi

# ---------------------------------------------------------------------------
# apt packages
build_pkgs=(cmake ninja-build g++ pkg-config ccache git ca-certificates curl
    libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libfreetype-dev
    libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxext-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    zlib1g-dev nlohmann-json3-dev libgtest-dev googletest python3
    dpkg-dev lintian)
test_pkgs=(xvfb xauth xdotool x11-apps x11-utils imagemagick sox clang
    libclang-rt-14-dev nodejs chromium mmdebstrap openssl
    pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio python3-gi gir1.2-gtk-3.0)
# The engine's arm64 cross build and its tests under qemu-user: Debian's cross
# compiler and the engine's libraries for arm64 beside this machine's own.
arm64_pkgs=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
    libcurl4-openssl-dev:arm64 libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
    zlib1g-dev:arm64 libgtest-dev:arm64)
want=("${build_pkgs[@]}")
[ "${TAVRI_SKIP_TEST_PACKAGES:-0}" = 1 ] || want+=("${test_pkgs[@]}")
if [ "${TAVRI_SKIP_TEST_PACKAGES:-0}" != 1 ] && [ "${TAVRI_SKIP_ARM64:-0}" != 1 ]; then
    want+=("${arm64_pkgs[@]}")
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        say "adding the arm64 architecture to dpkg"
        "${sudo_cmd[@]}" dpkg --add-architecture arm64
    fi
fi

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq || say "apt-get update failed; trying with the lists at hand"
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || die "apt-get install failed for: ${missing[*]}"
else
    say "apt packages present"
fi

# ---------------------------------------------------------------------------
# TypeScript, which checks the demo page against docs/tavri-page.d.ts. Debian's
# nodejs comes without npm (its own package); some nodejs builds include it.
ts_version=5.9.3
tsc="$cache/npm/node_modules/.bin/tsc"
if [ "${TAVRI_SKIP_TEST_PACKAGES:-0}" != 1 ]; then
    if [ -x "$tsc" ] && [ "$("$tsc" --version 2>/dev/null)" = "Version $ts_version" ]; then
        say "TypeScript $ts_version present"
    else
        if ! command -v npm >/dev/null; then
            say "installing: npm"
            DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null \
                || die "apt-get install failed for: npm"
        fi
        say "installing TypeScript $ts_version into $cache/npm"
        npm install --prefix "$cache/npm" --no-save --no-audit --no-fund --loglevel=error "typescript@$ts_version" >/dev/null \
            || die "npm could not install typescript@$ts_version"
        [ "$("$tsc" --version 2>/dev/null)" = "Version $ts_version" ] || die "TypeScript $ts_version did not install into $cache/npm"
    fi
fi

# ---------------------------------------------------------------------------
# JUCE
juce_version_of() {   # prints major.minor.build of a modules folder, or nothing
    local h="$1/juce_core/system/juce_StandardHeader.h"
    [ -f "$h" ] || return 0
    local ma mi bu
    ma=$(sed -n 's/^#define JUCE_MAJOR_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$h")
    mi=$(sed -n 's/^#define JUCE_MINOR_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$h")
    bu=$(sed -n 's/^#define JUCE_BUILDNUMBER[[:space:]]*\([0-9]*\).*/\1/p' "$h")
    [ -n "$ma" ] && echo "$ma.$mi.$bu"
}
is_juce8() { local v; v=$(juce_version_of "$1"); [ -n "$v" ] && [ "${v%%.*}" -ge 8 ]; }
modules_in() {        # a JUCE checkout or a modules folder -> its modules folder
    if [ -d "$1/modules/juce_core" ]; then echo "$1/modules"; elif [ -d "$1/juce_core" ]; then echo "$1"; fi
}

patch_stamp="$juce_out/.tavri-patched"
patches_sum=$(cat /dev/null "$root"/patches/juce/*.patch 2>/dev/null | sha256sum | cut -d' ' -f1 || true)

if [ -f "$patch_stamp" ] && [ "$(cat "$patch_stamp")" = "$patches_sum" ] && is_juce8 "$juce_out/modules"; then
    say "JUCE $(juce_version_of "$juce_out/modules") ready in $juce_out/modules"
    exit 0
fi

src=""
if [ -n "${TAVRI_JUCE_DIR:-}" ]; then
    m=$(modules_in "$TAVRI_JUCE_DIR")
    [ -n "$m" ] && is_juce8 "$m" || die "TAVRI_JUCE_DIR=$TAVRI_JUCE_DIR holds no JUCE 8 modules"
    src="$m"; say "using JUCE from TAVRI_JUCE_DIR ($src)"
fi
if [ -z "$src" ]; then
    for d in /usr/share/juce /usr/local/share/juce /opt/JUCE /usr/local/JUCE; do
        m=$(modules_in "$d")
        if [ -n "$m" ] && is_juce8 "$m"; then src="$m"; say "using installed JUCE ($src)"; break; fi
    done
fi
if [ -z "$src" ] && [ -d "$cache/juce-deb/usr/share/juce/modules" ] && is_juce8 "$cache/juce-deb/usr/share/juce/modules"; then
    src="$cache/juce-deb/usr/share/juce/modules"; say "using the unpacked Debian package ($src)"
fi
if [ -z "$src" ]; then
    # The archive address comes from this machine's apt configuration.
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | grep -v -- '-security' | head -n 1 || true)
    [ -n "$uri" ] || uri=$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
          /etc/apt/sources.list 2>/dev/null || true)
    if [ -n "$uri" ] && command -v apt-get >/dev/null; then
        say "fetching Debian 13's juce-modules-source-data from $uri"
        tmp=$(mktemp -d)
        mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial"
        echo "deb [trusted=yes] $uri trixie main" > "$tmp/sources.list"
        aptopts=(-o Dir::Etc::sourcelist="$tmp/sources.list" -o Dir::Etc::sourceparts=- \
                 -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache" \
                 -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1)
        if apt-get "${aptopts[@]}" update -qq >/dev/null 2>&1 \
           && (cd "$tmp" && apt-get "${aptopts[@]}" download juce-modules-source-data >/dev/null 2>&1); then
            rm -rf "$cache/juce-deb"; mkdir -p "$cache/juce-deb"
            dpkg-deb -x "$tmp"/juce-modules-source-data_*.deb "$cache/juce-deb"
            m="$cache/juce-deb/usr/share/juce/modules"
            if is_juce8 "$m"; then src="$m"; say "using the Debian package ($src)"; fi
        else
            say "the Debian archive did not provide juce-modules-source-data"
        fi
        rm -rf "$tmp"
    fi
fi
if [ -z "$src" ]; then
    say "cloning the JUCE 8.0.8 release tag"
    rm -rf "$cache/juce-git"
    git clone -q --depth 1 --branch 8.0.8 https://github.com/juce-framework/JUCE.git "$cache/juce-git" \
        || die "no JUCE 8 found: set TAVRI_JUCE_DIR, install JUCE 8, or allow access to a Debian archive or to JUCE's public repository"
    src="$cache/juce-git/modules"
    is_juce8 "$src" || die "the cloned tree is not JUCE 8"
fi

# Our patches are applied to a private copy, never to the source found above.
rm -rf "$juce_out"; mkdir -p "$juce_out"
cp -a "$src" "$juce_out/modules"
for p in "$root"/patches/juce/*.patch; do
    [ -f "$p" ] || continue
    say "patching JUCE: $(basename "$p")"
    patch -s -p1 -d "$juce_out/modules" < "$p" || die "patch $(basename "$p") does not apply to JUCE $(juce_version_of "$juce_out/modules")"
done
echo "$patches_sum" > "$patch_stamp"
say "JUCE $(juce_version_of "$juce_out/modules") ready in $juce_out/modules"
