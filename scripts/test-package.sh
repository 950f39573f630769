#!/usr/bin/env bash
# Tests the Debian package as a user meets it, in a throwaway root of this
# machine's Debian release (mmdebstrap, from this machine's own apt sources):
#   - `apt-get install ./tavri_*.deb` pulls every dependency into a root that
#     has none of them (and no development packages);
#   - the installed /usr/bin/tavri shows a page with an isolated HOME and runs
#     the demo (the e2e cases of e2e/cases/package.py);
#   - /usr/bin/tavri-export --help works;
#   - `apt-get remove`, then `apt-get purge`, leave no file of the package and
#     nothing else behind (the root's file list before and after).
# The root is deleted at the end, whatever happened (TAVRI_PACKAGE_TEST_KEEP=1
# keeps it, to look into a failure); nothing on this machine
# is installed or changed except a cache of downloaded packages
# (TAVRI_PACKAGE_TEST_CACHE, default /var/cache/tavri-package-test).
#
#   scripts/test-package.sh [DEB] [build folder]   (default: build/tavri_*.deb, build)
set -euo pipefail
export LC_ALL=C
started=$(date +%s)
root_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$root_dir"
say() { printf 'package test [%3d s]: %s\n' "$(( $(date +%s) - started ))" "$*"; }
die() { say "FAILED: $*"; exit 1; }

build=${2:-build}
[[ "$build" = /* ]] || build="$root_dir/$build"
deb=${1:-}
if [ -z "$deb" ]; then
    debs=("$build"/tavri_*.deb)
    [ -f "${debs[0]}" ] || die "no package in $build: run scripts/package.sh first"
    deb=${debs[-1]}
fi
deb=$(realpath "$deb")
[ "$(id -u)" = 0 ] || die "needs root (a root file system is built, entered and deleted)"

# The checks after a removal rely on dpkg alone acting on the root, and on no
# file being kept on purpose (a conffile stays after a remove).
extra=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vx -e '' -e control -e md5sums || true)
[ -z "$extra" ] || die "the package carries maintainer scripts or conffiles, which the removal checks do not cover: $extra"

cache=${TAVRI_PACKAGE_TEST_CACHE:-/var/cache/tavri-package-test}
mkdir -p "$cache"
# About 1 GB: on disk, not in a /tmp that may live in memory.
work=$(mktemp -d /var/tmp/tavri-package-test.XXXXXX)
root="$work/root"

cleanup() {
    local rc=$?
    set +e   # every step of the cleanup is tried
    # Mounts live in the namespaces of the commands that made them; a stray one
    # (an interrupted mmdebstrap) is taken away before anything is deleted.
    findmnt -rn -o TARGET | grep -F "$work/" | sort -r | while read -r m; do umount -l "$m" || true; done
    if [ "${TAVRI_PACKAGE_TEST_KEEP:-0}" = 1 ]; then
        say "kept for a look: $work (run the app with $work/tavri-installed; delete it with rm -rf --one-file-system)"
    else
        rm -rf --one-file-system "$work"
    fi
    [ $rc = 0 ] || say "FAILED (exit $rc)"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Commands run inside the root with /proc and /dev mounted in a mount namespace
# of their own, so no mount outlives them; they keep the caller's process id
# (exec all the way), which the e2e cases rely on. The app also gets this
# machine's /tmp at /tmp: the e2e cases' folders (its HOME) and the X server's
# socket at the same paths, and the cases' lock on the endpoint's port shared
# with every other run on the machine.
launcher() {   # launcher FILE [/tmp]
    cat > "$1" <<EOF
#!/bin/sh
exec unshare --mount --propagation private -- sh -c '
    r=\$1; shift
    mount -t proc proc "\$r/proc" &&
    mount --rbind /dev "\$r/dev" &&
    { [ -z "${2:-}" ] || mount --bind /tmp "\$r/tmp"; } &&
    exec chroot "\$r" "\$@"' sh "$root" "\$@"
EOF
    chmod 755 "$1"
}
launcher "$work/in-root"
launcher "$work/in-root-with-tmp" /tmp
in_root() { "$work/in-root" "$@"; }
printf '#!/bin/sh\nexec "%s" /usr/bin/tavri "$@"\n' "$work/in-root-with-tmp" > "$work/tavri-installed"
chmod 755 "$work/tavri-installed"

# ---------------------------------------------------------------------------
say "building a throwaway root"
. /etc/os-release
[ -n "${VERSION_CODENAME:-}" ] || die "this machine's Debian release has no code name in /etc/os-release"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && grep -q '^[^#]' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || die "this machine has no apt sources to build the root from"
# A throwaway root need not survive a power cut: dpkg skips its syncs there.
mmdebstrap --quiet --variant=apt --mode=root --dpkgopt=force-unsafe-io "$VERSION_CODENAME" "$root" "${sources[@]}" \
    || die "mmdebstrap could not build a $VERSION_CODENAME root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# What a package leaves behind is judged on these files; package-manager state,
# caches, logs and temporary files are not the package's.
snapshot() {
    (cd "$root" && find . -xdev \
        \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run -o -path ./tmp \
           -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \) -prune \
        -o -print | sort) > "$1"
}

# ---------------------------------------------------------------------------
say "apt-get install ./$(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g')
[ -n "$depends" ] || die "the package declares no dependencies"
for p in libwebkit2gtk-4.1-0 libgtk-3-0; do
    ! in_root dpkg-query -W -f '${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' \
        || die "the fresh root already has $p"
done
cp "$deb" "$root/tmp/"
snapshot "$work/before-install"
# The downloaded packages are kept for the next run; one run at a time uses them.
with_cache() {
    (
        flock 9
        unshare --mount --propagation private -- sh -c \
            'mount --bind "$1" "$2/var/cache/apt/archives" && shift 2 && exec "$@"' sh "$cache" "$root" "$work/in-root" "$@"
    ) 9>"$cache/.lock"
}
with_cache sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$1"' \
    sh "/tmp/$(basename "$deb")" > "$work/install.log" 2>&1 \
    || { cat "$work/install.log"; die "apt-get install ./$(basename "$deb") failed"; }
grep -E 'newly installed' "$work/install.log" || true
rm -f "$root/tmp/$(basename "$deb")"
in_root dpkg-query -W -f '${Status} ${Version}\n' tavri | grep -qx "install ok installed $(dpkg-deb -f "$deb" Version)" \
    || die "tavri is not installed in the root at the package's version"
for p in $depends; do
    in_root dpkg-query -W -f '${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' \
        || die "the dependency $p was not installed"
done
# The app must not be relying on development packages: the root has none.
[ ! -e "$root/usr/lib/$multiarch/libwebkit2gtk-4.1.so" ] || die "the root has the development names of the web engine"
in_root dpkg -L tavri | sort > "$work/package-files"
snapshot "$work/installed"

# ---------------------------------------------------------------------------
say "the installed app (e2e)"
installed_e2e() {
    python3 e2e/run_e2e.py --installed-root "$root" --binary "$work/tavri-installed" \
        --drop-target "$build/testing/tavri_drop_target" \
        --juce-js .cache/juce/modules/juce_gui_extra/native/javascript \
        --artifacts "$build/e2e-artifacts"
}
# As in the test command, a failing run is tried once more (a real X server
# and web engine on a possibly busy machine); the first failure stays in the log.
installed_e2e || { say "running the installed app's cases once more"; installed_e2e; } \
    || die "the installed app's e2e cases failed"

say "/usr/bin/tavri-export --help"
help=$(in_root /usr/bin/tavri-export --help) || die "tavri-export --help exited with $?"
grep -q '^Usage: tavri-export ' <<<"$help" || die "tavri-export --help printed: $help"

# ---------------------------------------------------------------------------
leftovers() {   # what a removal left: files of the package, or anything new
    local label=$1 after="$work/after-$1"
    snapshot "$after"
    local new gone kept
    new=$(comm -13 "$work/installed" "$after")
    gone=$(comm -23 "$work/installed" "$after")
    # None of the package's files stayed.
    kept=$(comm -12 <(sed 's|^/|./|' "$work/package-files") "$after" | while read -r p; do
        [ -d "$root/$p" ] && [ ! -L "$root/$p" ] || echo "$p"; done)
    [ -z "$new" ] || die "after $label, new files in the root: $(head -n 20 <<<"$new")"
    [ -z "$kept" ] || die "after $label, files of the package are still there: $kept"
    # Every path that went away was the package's, or made by the install for it
    # (a cache of the icon theme, say).
    local others
    others=$(comm -23 <(printf '%s\n' "$gone" | sed '/^$/d') <(sed 's|^/|./|' "$work/package-files") \
        | comm -12 - "$work/before-install")
    [ -z "$others" ] || die "after $label, files that were there before the install are gone: $(head -n 20 <<<"$others")"
    [ -n "$gone" ] || die "after $label, nothing was removed"
    # Back to the root as it was before the install, apart from the dependencies' files.
    local extra
    extra=$(comm -13 "$work/before-install" "$after" | grep -i tavri || true)
    [ -z "$extra" ] || die "after $label, paths named after the package remain: $extra"
}

say "apt-get remove tavri"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tavri > "$work/remove.log" 2>&1 \
    || { cat "$work/remove.log"; die "apt-get remove failed"; }
leftovers remove
# Installed again (the dependencies are there now), then purged.
cp "$deb" "$root/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" \
    > "$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log"; die "installing the package again failed"; }
rm -f "$root/tmp/$(basename "$deb")"
snapshot "$work/installed-again"
cmp -s "$work/installed" "$work/installed-again" || die "installing again gave other files: $(diff "$work/installed" "$work/installed-again" | head -n 20)"
say "apt-get purge tavri"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavri > "$work/purge.log" 2>&1 \
    || { cat "$work/purge.log"; die "apt-get purge failed"; }
leftovers purge
status=$(in_root dpkg-query -W -f '${Status}' tavri 2>/dev/null || true)
[ -z "$status" ] || [ "${status##* }" = not-installed ] || die "after the purge dpkg has tavri as \"$status\""
with_cache apt-get -q autoclean >/dev/null 2>&1 || true

say "passed in $(( $(date +%s) - started )) s"
