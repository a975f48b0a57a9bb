#!/usr/bin/env bash
# Builds the portable Windows zip (CPack) and checks it: the files a Windows machine with nothing
# installed needs, every DLL they import either shipped or part of Windows, none of the tests'
# files, the .exe's icon and Chinese version resource, and the unpacked program starting under
# Wine from its own folder alone (an unknown option gives the usage text and status 2).
# Usage: check_windows_zip.sh BUILD_DIR OBJDUMP   (WINEPREFIX set, made by the wine_prefix test)
set -euo pipefail
build=$1
objdump=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zip=$(ls "$out"/*.zip)
name=$(basename "$zip" .zip)
[[ $name =~ ^quorvel-editor-[0-9]+\.[0-9]+\.[0-9]+-win64$ ]] || { echo "zip name: $name"; exit 1; }
listing=$(cmake -E tar tf "$zip")
for f in quorvel-editor.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll \
         libwinpthread-1.dll qt.conf platforms/qwindows.dll styles/qwindowsvistastyle.dll \
         translations/qtbase_zh_CN.qm help/help.html; do
    grep -qxF "$name/$f" <<<"$listing" || { echo "not in the zip: $f"; exit 1; }
done
if grep -E 'test_|Qt6Test|qoffscreen|\.a$|\.h$' <<<"$listing"; then
    echo "the tests' files are in the zip"
    exit 1
fi

(cd "$out" && cmake -E tar xf "$zip")
folder=$out/$name
system32=$WINEPREFIX/drive_c/windows/system32
# Every imported DLL lies in the folder (the program's own) or in Windows's system folder; the
# api-ms-win-* names are Windows's API sets, which the loader resolves itself.
while IFS= read -r -d '' binary; do
    while read -r dll; do
        lower=${dll,,}
        [[ $lower == api-ms-win-* ]] && continue
        if ! find "$folder" -maxdepth 1 -iname "$dll" | grep -q . && [ ! -e "$system32/$lower" ]; then
            echo "${binary#"$folder"/} imports $dll, which is neither shipped nor part of Windows"
            exit 1
        fi
    done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$folder" \( -name '*.exe' -o -name '*.dll' \) -print0)

# The icon (IDI_ICON1) and the version resource in Chinese (language 0804) with the product name.
resources=$("$objdump" -p "$folder/quorvel-editor.exe")
grep -q 'name: .*IDI_ICON1' <<<"$resources" || { echo "no IDI_ICON1 icon in the .exe"; exit 1; }
grep -q 'Entry: ID: 0x000804' <<<"$resources" || { echo "no Chinese (0804) resource in the .exe"; exit 1; }
for text in "Quorvel 存档修改器" "1.00" "080404b0"; do
    pattern=$(printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
    od -An -tx1 -v "$folder/quorvel-editor.exe" | tr -d ' \n' | grep -q "$pattern" ||
        { echo "version resource lacks \"$text\""; exit 1; }
done

# The unpacked program alone: no build tree, no Qt of the build machine on its way.
status=0
(cd "$out" && WINEPATH= wine "$folder/quorvel-editor.exe" --bogus >"$out/stdout" 2>"$out/stderr") || status=$?
[ "$status" -eq 2 ] || { echo "exit status $status for --bogus"; cat "$out/stderr"; exit 1; }
grep -qF "用法：quorvel-editor [存档文件]" "$out/stderr" || { echo "no usage text"; cat "$out/stderr"; exit 1; }
echo "zip is complete and starts on its own: $name.zip, $(stat -c %s "$zip") bytes"
