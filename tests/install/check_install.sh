#!/bin/sh
# Installs the build into a temporary prefix, as `cmake --install build --prefix DIR` does for
# a user, and checks what the menu and the PATH get from it.
#   check_install.sh BUILD_DIR PROGRAM_DIR_UNDER_PREFIX
# The prefix has a space in its name, so the desktop entry's quoting is checked too.
set -eu

build="$1"
program_dir="$2"
app_id=org.tessaveldrimoor.Tessaveldrimoor

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/my prefix"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
}

# The desktop entry and the metainfo pass the freedesktop.org and AppStream checks (hints,
# such as one on the Security category, are no faults).
entry="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
if [ ! -f "$entry" ]; then
    fail "no desktop entry $entry"
elif ! desktop-file-validate "$entry" >"$tmp/validate.log" 2>&1 || grep -Eq "(error|warning):" "$tmp/validate.log"; then
    cat "$tmp/validate.log" >&2
    fail "desktop-file-validate $entry"
fi
if [ ! -f "$metainfo" ]; then
    fail "no metainfo $metainfo"
elif ! appstreamcli validate --pedantic --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
    grep -Eq "^[EW]:" "$tmp/appstream.log"; then
    cat "$tmp/appstream.log" >&2
    fail "appstreamcli validate --pedantic $metainfo"
fi
[ -f "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no icon named $app_id"

# Exec starts the program under this prefix, the path quoted for its space, with the file the
# file manager opens; the entry offers itself for the archives' type.
program="$prefix/$program_dir/Tessaveldrimoor"
exec_line="$(grep '^Exec=' "$entry" || true)"
[ "$exec_line" = "Exec=\"$program\" %f" ] || fail "the entry's Exec line is <$exec_line>, not the program under the prefix <$program> with %f"
mime_type=application/x-tessaveldrimoor-archive
grep -qx "MimeType=$mime_type;" "$entry" || fail "the entry names no MimeType=$mime_type;"

# The archives' type, compiled as the desktop compiles it: by the name *.kvn and by the first
# bytes of each archive version, named in five languages.
mime_package="$prefix/share/mime/packages/$app_id.xml"
if [ ! -f "$mime_package" ]; then
    fail "no file type $mime_package"
elif ! XDG_DATA_DIRS="$prefix/share" XDG_DATA_HOME="$prefix/share" update-mime-database "$prefix/share/mime" >"$tmp/mime.log" 2>&1 || [ -s "$tmp/mime.log" ]; then
    cat "$tmp/mime.log" >&2
    fail "update-mime-database refused $mime_package"
else
    grep -qx "50:$mime_type:\*\.kvn" "$prefix/share/mime/globs2" || fail "the type does not claim *.kvn"
    for magic in Tessaveldrimoor TESSAVELDRIMOOR; do
        grep -aq "=..$magic" "$prefix/share/mime/magic" || fail "the type does not know files starting with $magic"
    done
    grep -aq "\[60:$mime_type\]" "$prefix/share/mime/magic" || fail "the type's magic has not its priority"
    described="$prefix/share/mime/$mime_type.xml"
    for lang in it es de fr; do
        grep -q "<comment xml:lang=\"$lang\">" "$described" || fail "the type has no comment in $lang"
    done
    grep -q "<comment>Tessaveldrimoor archive</comment>" "$described" || fail "the type has no English comment"
fi
[ -x "$program" ] || fail "$program is not an executable file"

# Installing marked the copy as installed.
[ -f "$prefix/$program_dir/installed" ] || fail "no marker $prefix/$program_dir/installed"

# bin/ holds relative links to both programs.
for name in tessaveldrimoor:Tessaveldrimoor kvn:kvn; do
    link="$prefix/bin/${name%%:*}"
    target="$prefix/$program_dir/${name#*:}"
    if [ ! -L "$link" ]; then
        fail "$link is not a link"
        continue
    fi
    case "$(readlink "$link")" in
    /*) fail "$link is an absolute link: the prefix could not move" ;;
    esac
    [ "$(readlink -f "$link")" = "$(readlink -f "$target")" ] || fail "$link does not lead to $target"
done

# kvn started through its link finds its real folder and the marker there: it reads the
# settings file from the user's configuration folder (here one it must refuse).
mkdir -p "$tmp/home/.config/ZEMRIT"
printf '[Setup]\nDefaultKeyHex=not hex\n' >"$tmp/home/.config/ZEMRIT/Tessaveldrimoor.ini"
status=0
(cd "$tmp" && HOME="$tmp/home" XDG_CONFIG_HOME= "$prefix/bin/kvn" cat --password-stdin a.kvn </dev/null) \
    >/dev/null 2>"$tmp/kvn.err" || status=$?
if [ "$status" -ne 10 ] || ! grep -q "$tmp/home/.config/ZEMRIT/Tessaveldrimoor.ini" "$tmp/kvn.err"; then
    cat "$tmp/kvn.err" >&2
    fail "kvn through $prefix/bin/kvn did not read the user's settings file (exit $status)"
fi

# The manual pages, compressed as gzip -9n makes them (no name or time inside): kvn's made
# from its --help, the program's with its arguments.
for page in kvn:'replace\\-unchecked' tessaveldrimoor:'^\[\\fB\\-\\-help\\fR\] \[\\fB\\-\\-version\\fR\] \[\\fIFILE\\fB\.kvn\\fR\]$'; do
    man_page="$prefix/share/man/man1/${page%%:*}.1.gz"
    if [ ! -f "$man_page" ]; then
        fail "no manual page $man_page"
        continue
    fi
    gzip -dc "$man_page" >"$tmp/page" || fail "$man_page is not gzip data"
    gzip -9n <"$tmp/page" | cmp -s - "$man_page" || fail "$man_page is not compressed by gzip -9n"
    grep -q '^\.SH NAME' "$tmp/page" || fail "$man_page has no NAME section"
    grep -q "${page#*:}" "$tmp/page" || fail "$man_page lacks <${page#*:}>"
    # groff's own warnings: an unknown macro or escape, a line it cannot fit.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>"$tmp/man.err" >/dev/null ||
        fail "man cannot show $man_page"
    if [ -s "$tmp/man.err" ]; then
        cat "$tmp/man.err" >&2
        fail "man warns about $man_page"
    fi
done

# The licence and the changelog, as a distribution keeps them.
doc="$prefix/share/doc/tessaveldrimoor"
head -n 1 "$doc/copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$doc/copyright is not in the machine-readable copyright format"
gzip -dc "$doc/changelog.gz" >"$tmp/changelog" 2>/dev/null || fail "no changelog $doc/changelog.gz"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed into $prefix: entry, metainfo, marker, links, manual pages, licence and changelog are right"
