#!/bin/sh
# Builds the Debian package as `cpack -G DEB` does for a user and checks it as a distribution
# would: lintian finds no error or warning, the copyright file names the licence of every
# library the programs link, and the changelog and the metainfo know the same versions.
#   check_package.sh BUILD_DIR VERSION
set -eu

build="$1"
version="$2"
app_id=org.tessaveldrimoor.Tessaveldrimoor

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

(cd "$build" && cpack --config CPackConfig.cmake -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || {
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
}
deb="$tmp/out/tessaveldrimoor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; ls "$tmp/out" >&2; exit 1; }

# Every tag lintian gives is shown; errors and warnings fail.
lintian --info --pedantic "$deb" >"$tmp/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$tmp/lintian.log" || true
if grep -Eq '^[EW]: ' "$tmp/lintian.log"; then
    fail "lintian gives errors or warnings on $deb"
fi

root="$tmp/root"
dpkg-deb -x "$deb" "$root"

# Each library the two programs need is named in the copyright file, in the brackets
# before its licence: a library added later fails here until its licence is named. A
# soname names its library up to ".so" (libQt6Widgets.so.6: Qt 6, named as libQt6).
copyright="$root/usr/share/doc/tessaveldrimoor/copyright"
for program in Tessaveldrimoor kvn; do
    objdump -p "$root/usr/lib/tessaveldrimoor/$program" | awk '$1 == "NEEDED" { print $2 }'
done | sort -u >"$tmp/needed"
[ -s "$tmp/needed" ] || fail "objdump names no library the programs need"
while read -r soname; do
    library="${soname%%.so*}"
    case "$library" in
    libQt6*) library=libQt6 ;;
    esac
    grep -Fq -e "[$library]" -e "[$library," -e " $library]" -e " $library," "$copyright" ||
        fail "$copyright names no licence for $soname"
done <"$tmp/needed"

# The changelog's newest entry is this version, and the metainfo has a release for each of
# its versions, newest first as the changelog has them.
changelog="$root/usr/share/doc/tessaveldrimoor/changelog.gz"
gzip -dc "$changelog" >"$tmp/changelog"
dpkg-parsechangelog -l "$tmp/changelog" --all -S Version >"$tmp/changelog-versions" 2>"$tmp/parse.err" || {
    cat "$tmp/parse.err" >&2
    fail "dpkg-parsechangelog cannot read $changelog"
}
[ "$(head -n 1 "$tmp/changelog-versions")" = "$version" ] ||
    fail "the changelog's newest entry is <$(head -n 1 "$tmp/changelog-versions")>, not $version"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" >"$tmp/release-versions"
cmp -s "$tmp/changelog-versions" "$tmp/release-versions" || {
    diff "$tmp/changelog-versions" "$tmp/release-versions" >&2 || true
    fail "the changelog's versions (<) and the metainfo's releases (>) differ"
}
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "$metainfo names no project licence GPL-3.0-or-later"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "$(basename "$deb"): lintian without error or warning, licences of $(wc -l <"$tmp/needed") libraries named, changelog and releases agree"
