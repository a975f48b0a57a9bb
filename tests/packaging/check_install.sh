#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, validates the desktop file and the AppStream
# metainfo there, then builds the .deb and checks its files and dependencies.
set -euo pipefail
build=$1
id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null

for f in bin/quorvel-editor \
         "share/applications/$id.desktop" \
         "share/metainfo/$id.metainfo.xml" \
         share/icons/hicolor/scalable/apps/quorvel-editor.svg \
         share/icons/hicolor/48x48/apps/quorvel-editor.png \
         share/quorvel-editor/help.html; do
    [ -e "$root/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
file_size=$(identify -format "%wx%h" "$root/usr/share/icons/hicolor/48x48/apps/quorvel-editor.png")
[ "$file_size" = 48x48 ] || { echo "icon is $file_size"; exit 1; }
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml"

out=$(mktemp -d)
trap 'rm -rf "$root" "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quorvel-editor "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
         ./usr/share/icons/hicolor/scalable/apps/quorvel-editor.svg ./usr/share/icons/hicolor/48x48/apps/quorvel-editor.png \
         ./usr/share/quorvel-editor/help.html; do
    grep -qF " $f" <<<"$contents" || { echo "not in the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 qt6-translations-l10n fonts-noto-cjk libqt6svg6; do
    grep -q "$d" <<<"$depends" || { echo "missing dependency: $d"; exit 1; }
done
grep -q xdg-utils <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "xdg-utils not recommended"; exit 1; }
echo "installed tree and package are complete: $(basename "$deb")"
