#!/usr/bin/env bash
# The Debian package: built with CPack from this build ($1) into a scratch
# folder, its contents and dependencies read with dpkg-deb, the desktop entry
# and AppStream metadata validated, the man page compared with --help, and
# the program unpacked into a scratch root and started from there with the
# system's libraries. Nothing is installed on this machine.
set -u
BUILD="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ID=io.github.tessaryn.vantor

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
debs=("$tmp"/out/vantor_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb="${debs[0]}"

# Identity and dependencies.
[ "$(dpkg-deb -f "$deb" Package)" = vantor ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "no version"
depends="$(dpkg-deb -f "$deb" Depends)"
# The package names Depends lists, one a line (alternatives each on their own).
tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' >"$tmp/depends"
for lib in libqt6widgets6 libqt6printsupport6 libpulse0 libsndfile1 libsamplerate0 libc6 \
           fonts-ipafont-gothic fonts-liberation; do
  grep -qxF "$lib" "$tmp/depends" || fail "Depends lacks $lib: $depends"
done
# Every library the program links is one a dependency provides.
readelf -d "$BUILD/vantor" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' >"$tmp/needed"
while read -r so; do
  path="$(ldconfig -p | awk -v so="$so" '$1 == so && /x86-64|x86_64|64bit/ {print $NF; exit}')"
  [ -n "$path" ] || path="$(ldconfig -p | awk -v so="$so" '$1 == so {print $NF; exit}')"
  # dpkg knows a file by the path its package ships (/lib or /usr/lib).
  pkg=""
  for p in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    pkg="$(dpkg -S "$p" 2>/dev/null | head -1 | cut -d: -f1)"
    [ -n "$pkg" ] && break
  done
  [ -n "$pkg" ] || fail "no package owns $so ($path)"
  grep -qxF "$pkg" "$tmp/depends" || fail "$so comes from $pkg, which Depends lacks: $depends"
done <"$tmp/needed"

# Contents: exactly the program and its desktop files, all under /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$tmp/files"
{
  echo ./usr/bin/vantor
  echo ./usr/share/applications/$ID.desktop
  for s in 128 16 22 24 256 32 48 64; do echo "./usr/share/icons/hicolor/${s}x${s}/apps/$ID.png"; done
  echo ./usr/share/icons/hicolor/scalable/apps/$ID.svg
  echo ./usr/share/man/man1/vantor.1.gz
  echo ./usr/share/metainfo/$ID.metainfo.xml
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >"$tmp/diff" || fail "package contents differ: $(cat "$tmp/diff")"
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $2 != "root/root" {bad=1} END {exit bad}' || fail "files not owned by root"
dpkg-deb -c "$deb" | grep ' ./usr/bin/vantor$' | grep -q '^-rwxr-xr-x' || fail "program not executable"

root="$tmp/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
usr="$root/usr/share"

desktop-file-validate "$usr/applications/$ID.desktop" >"$tmp/v" 2>&1 || fail "desktop entry: $(cat "$tmp/v")"
grep -q "^Icon=$ID$" "$usr/applications/$ID.desktop" || fail "desktop entry names another icon"
grep -q '^Exec=vantor' "$usr/applications/$ID.desktop" || fail "desktop entry starts another program"
appstreamcli validate --no-net --pedantic "$usr/metainfo/$ID.metainfo.xml" >"$tmp/v" 2>&1 ||
  fail "AppStream metadata: $(cat "$tmp/v")"

# Icons: PNGs of their named size, and an SVG an XML parser reads.
for s in 16 22 24 32 48 64 128 256; do
  file -b "$usr/icons/hicolor/${s}x${s}/apps/$ID.png" | grep -q "PNG image data, $s x $s," ||
    fail "${s}x${s} icon: $(file -b "$usr/icons/hicolor/${s}x${s}/apps/$ID.png")"
done
python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg" or len(list(r.iter())) < 4)' \
  "$usr/icons/hicolor/scalable/apps/$ID.svg" || fail "scalable icon is no SVG drawing"

# The unpacked program starts from the scratch root with the system's
# libraries and answers --help.
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen
timeout 20 "$root/usr/bin/vantor" --help >"$tmp/help" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "unpacked vantor --help exited $rc: $(cat "$tmp/err")"
grep -q '^Usage: vantor' "$tmp/help" || fail "unpacked vantor --help: $(head -3 "$tmp/help")"

# The man page names every option --help lists.
zcat "$usr/man/man1/vantor.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g; s/\\[/,]//g' >"$tmp/man" || fail "man page unreadable"
grep -q '^\.TH VANTOR "1"' "$tmp/man" || fail "man page has no title line"
options="$(grep -oE -- '--[a-z][a-z-]*' "$tmp/help" | sort -u)"
[ "$(wc -l <<<"$options")" -ge 10 ] || fail "too few options in --help: $options"
for o in $options; do
  grep -q -- "$o" "$tmp/man" || fail "man page lacks $o"
done
echo "ok: $(basename "$deb")"
