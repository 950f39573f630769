#!/usr/bin/env bash
# Builds the Debian package build/tavri_<version>_<arch>.deb from the release
# build and checks it with lintian (an error fails the command).
#
#   scripts/package.sh [build folder]      (default: build)
#
# The package is the project's own install (cmake --install: both programs,
# the desktop entry and the icon) plus its documents; its version is the
# project's, its dependencies are computed: dpkg-shlibdeps for the libraries
# the programs link, and for those the app opens at run time the packages
# that ship them, with the dependency each of those packages declares for its
# users (its shlibs entry). The package's path is the one line on stdout;
# everything else goes to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
exec 3>&1 1>&2
say() { printf 'package: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

build=${1:-build}
[[ "$build" = /* ]] || build="$root/$build"

bash scripts/setup.sh
bash scripts/build.sh "$build"

control_in="$build/packaging/debian/control"
[ -f "$control_in" ] || die "$control_in is missing: the build folder was not configured from this tree"
version=$(sed -n 's/^Version:[[:space:]]*//p' "$control_in")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb="$build/tavri_${version}_${arch}.deb"

# The libraries the app opens itself at run time, which dpkg-shlibdeps cannot
# see: the web engine, GTK and GLib by the sonames the (patched) web view asks
# for, and the X11 libraries of JUCE's windowing.
runtime_sonames=(libwebkit2gtk-4.1.so.0 libjavascriptcoregtk-4.1.so.0 libsoup-3.0.so.0
    libgtk-3.so.0 libglib-2.0.so.0
    libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrender.so.1 libXrandr.so.2)

# Staged where dpkg-shlibdeps expects a package's files.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/debian/tavri"
rm -f "$deb"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null || die "cmake --install into $stage failed"
for program in "$stage"/usr/bin/*; do
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$program"
done

# ---------------------------------------------------------------------------
# Documents: copyright, changelog, manual pages
doc="$stage/usr/share/doc/tavri"
man="$stage/usr/share/man/man1"
mkdir -p "$doc" "$man"
cp packaging/debian/copyright "$doc/copyright"

# Dated by the last commit, so the same tree gives the same package.
when=$(git log -1 --format=%ct 2>/dev/null || date +%s)
juce_version=$(sed -n 's/^#define JUCE_\(MAJOR_VERSION\|MINOR_VERSION\|BUILDNUMBER\)[[:space:]]*\([0-9]*\).*/\2/p' \
    .cache/juce/modules/juce_core/system/juce_StandardHeader.h | paste -sd.)
{
    printf 'tavri (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * Release %s, built with JUCE %s.\n\n' "$version" "$juce_version"
    printf ' -- %s  %s\n' "$(sed -n 's/^Maintainer:[[:space:]]*//p' "$control_in")" "$(LC_ALL=C date -u -R -d "@$when")"
} | gzip -9n > "$doc/changelog.gz"

gzip -9n < packaging/debian/tavri.1 > "$man/tavri.1.gz"
# tavri-export's page is its own --help text, so the two cannot disagree.
help=$("$stage/usr/bin/tavri-export" --help) || die "tavri-export --help failed"
{
    printf '.TH TAVRI-EXPORT 1 "" "tavri %s" "User Commands"\n' "$version"
    printf '.SH NAME\ntavri-export \\- render Tavri exports to WAV files without a window\n'
    printf '.SH DESCRIPTION\n.nf\n'
    printf '%s\n' "$help" | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    printf '.fi\n.SH SEE ALSO\n.BR tavri (1)\n'
} | gzip -9n > "$man/tavri-export.1.gz"

# ---------------------------------------------------------------------------
# Dependencies
printf 'Source: tavri\n\nPackage: tavri\nArchitecture: any\n' > "$work/debian/control"
linked=$(cd "$work" && dpkg-shlibdeps -O -e"$stage/usr/bin/tavri" -e"$stage/usr/bin/tavri-export") \
    || die "dpkg-shlibdeps failed"
linked=${linked#shlibs:Depends=}

runtime_dependency() {   # soname -> the dependency its package declares for its users
    local soname=$1 path real pkg name so entry
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF }' | grep "/$multiarch/" | head -n 1 || true)
    [ -n "$path" ] || die "$soname is not installed (the app opens it at run time)"
    real=$(readlink -f "$path")
    pkg=$(dpkg -S "$real" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    # With merged /usr the package may list the file under /lib.
    [ -n "$pkg" ] || pkg=$(dpkg -S "${real#/usr}" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    [ -n "$pkg" ] || die "no installed package owns $real ($soname)"
    name=${soname%.so.*}
    so=${soname##*.so.}
    entry=$(dpkg-query --control-show "$pkg" shlibs 2>/dev/null \
        | awk -v n="$name" -v v="$so" '$1 == n && $2 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' || true)
    printf '%s\n' "${entry:-$pkg}"
}
opened=()
for soname in "${runtime_sonames[@]}"; do
    opened+=("$(runtime_dependency "$soname")")
done

# One entry per package, the linked libraries' first.
depends=$( { printf '%s\n' "$linked" | sed 's/, /\n/g'; printf '%s\n' "${opened[@]}"; } \
    | awk '{ p = $1 } !seen[p]++' | paste -sd, | sed 's/,/, /g')
[ -n "$depends" ] || die "no dependencies were found"

# ---------------------------------------------------------------------------
# Control files and the package
mkdir -p "$stage/DEBIAN"
{
    grep -v '^Description:\|^ ' "$control_in"
    printf 'Architecture: %s\n' "$arch"
    printf 'Installed-Size: %s\n' "$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
    printf 'Depends: %s\n' "$depends"
    # Links and windows the page opens go to the default browser through
    # xdg-open; without it the app only says it could not start it.
    printf 'Recommends: xdg-utils\n'
    sed -n '/^Description:/,$p' "$control_in"
} > "$stage/DEBIAN/control"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/"*
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

# Every file dated by the last commit too.
find "$stage" -newermt "@$when" -exec touch -h -d "@$when" {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null || die "dpkg-deb failed"
say "built $deb"
say "Depends: $depends"

# lintian: everything it finds is shown; an error fails the command.
say "lintian:"
lintian --fail-on error --display-info "$deb" || die "lintian found errors in $deb"
echo "$deb" >&3
