#!/usr/bin/env bash
# Checks a Debian package of Нортап (by default the one in build/package/): it unpacks into a
# throwaway root with exactly the files it should have, each in place and sound, its dependencies
# are satisfied on this machine, and the programs in it run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

deb=${1:-$(ls "$BUILD"/package/nortap_*.deb 2>/dev/null | tail -1)}
[ -f "$deb" ] || { echo "No package to check: run scripts/package.sh first." >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
failures=0
fail() { echo "package: $*" >&2; failures=$((failures + 1)); }

dpkg -x "$deb" "$root"

# The file list, exactly.
sizes=(16 22 24 32 48 64 128 256)
{
  echo usr/bin/nortap
  echo usr/bin/nortap-admin
  echo usr/share/applications/nortap.desktop
  for s in "${sizes[@]}"; do echo "usr/share/icons/hicolor/${s}x${s}/apps/nortap.png"; done
  echo usr/share/icons/hicolor/scalable/apps/nortap.svg
  echo usr/share/man/man1/nortap.1.gz
  echo usr/share/man/man1/nortap-admin.1.gz
  echo usr/share/man/ru/man1/nortap.1.gz
  echo usr/share/man/ru/man1/nortap-admin.1.gz
  echo usr/share/doc/nortap/copyright
  echo usr/share/doc/nortap/changelog.gz
  echo usr/share/metainfo/example.nortap.Nortap.metainfo.xml
  echo "usr/share/nortap/templates/Карточка нортапа.odt"
  (cd "$ROOT/help" && find . -type f | sed 's|^\./|usr/share/nortap/help/|')
} | LC_ALL=C sort >"$tmp/expected"
(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/actual"
diff -u "$tmp/expected" "$tmp/actual" >&2 || fail "the file list differs from the expected one (above)"

# Each file sound in its place.
for p in nortap nortap-admin; do
  [ -x "$root/usr/bin/$p" ] || fail "usr/bin/$p is not executable"
done
(cd "$ROOT/help" && find . -type f) | while read -r f; do
  cmp -s "$ROOT/help/$f" "$root/usr/share/nortap/help/$f" || echo "usr/share/nortap/help/${f#./}"
done >"$tmp/help-diff"
[ ! -s "$tmp/help-diff" ] || fail "help pages differ from help/: $(cat "$tmp/help-diff")"
for s in "${sizes[@]}"; do
  f=$root/usr/share/icons/hicolor/${s}x${s}/apps/nortap.png
  [ -f "$f" ] && file -b "$f" | grep -q "^PNG image data, $s x $s," || fail "the ${s}x${s} icon is no $s x $s PNG"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/nortap.svg" 2>/dev/null || fail "the scalable icon is no SVG"
for p in nortap nortap-admin; do
  for f in "$root/usr/share/man/man1/$p.1.gz" "$root/usr/share/man/ru/man1/$p.1.gz"; do
    [ -f "$f" ] && gzip -t "$f" && zcat "$f" | grep -q "^\.TH ${p^^} 1" || fail "man page ${f#$root/} is broken"
  done
done
copyright=$root/usr/share/doc/nortap/copyright
cmp -s "$ROOT/packaging/copyright" "$copyright" || fail "usr/share/doc/nortap/copyright differs from packaging/copyright"
[ "$(stat -c %a "$copyright" 2>/dev/null)" = 644 ] || fail "usr/share/doc/nortap/copyright is not readable by all"
grep -q 'All rights reserved' "$copyright" 2>/dev/null || fail "the copyright file states no rights"
desktop=$root/usr/share/applications/nortap.desktop
for line in '[Desktop Entry]' 'Type=Application' 'Name=Нортап' 'Exec=nortap' 'Icon=nortap' \
  'Categories=Office;Database;'; do
  grep -qxF "$line" "$desktop" 2>/dev/null || fail "the desktop entry lacks the line $line"
done
for key in 'Comment=' 'Comment\[ru\]='; do
  grep -q "^$key." "$desktop" 2>/dev/null || fail "the desktop entry lacks ${key//\\/}"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
fi

metainfo=$root/usr/share/metainfo/example.nortap.Nortap.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$tmp/appstream" 2>&1 || {
    cat "$tmp/appstream" >&2
    fail "appstreamcli refuses the AppStream metadata"
  }
fi
grep -qF '<launchable type="desktop-id">nortap.desktop</launchable>' "$metainfo" 2>/dev/null \
  || fail "the AppStream metadata does not name the desktop entry"
zcat "$root/usr/share/doc/nortap/changelog.gz" 2>/dev/null | head -1 | grep -q "^nortap ($(dpkg-deb -f "$deb" Version))" \
  || fail "the changelog does not start with this version"

# Debian's own checks of a package: no error and no warning, pedantic tags included.
if command -v lintian >/dev/null; then
  lintian --pedantic --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 || {
    cat "$tmp/lintian" >&2
    fail "lintian finds errors or warnings"
  }
else
  fail "lintian is not installed"
fi

# Dependencies: read from the libraries, and each one installed here.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6sql6 libsodium23 libmdb3 libsqlite3-0 libqt6sql6-sqlite; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
IFS=',' read -ra groups <<<"$depends"
for g in "${groups[@]}"; do
  ok=
  IFS='|' read -ra alts <<<"$g"
  for a in "${alts[@]}"; do
    name=$(awk '{print $1}' <<<"$a")
    dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -q '^install ok installed$' && ok=1
  done
  [ -n "$ok" ] || fail "dependency not installed here: $g"
done

# The programs from the package run (no display needed for this).
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/nortap" --version) && [ "$out" = "nortap $(dpkg-deb -f "$deb" Version)" ] \
  || fail "usr/bin/nortap --version printed '$out'"
out=$("$root/usr/bin/nortap-admin" --version) && [ "$out" = "nortap-admin $(dpkg-deb -f "$deb" Version)" ] \
  || fail "usr/bin/nortap-admin --version printed '$out'"

if [ "$failures" -ne 0 ]; then
  echo "package: $failures failed, $(basename "$deb")" >&2
  exit 1
fi
echo "package: $(basename "$deb"): $(wc -l <"$tmp/actual") files in place"
