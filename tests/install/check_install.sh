#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what a Linux desktop
# needs there: the program, its menu entry, its icons and its metainfo.
#   check_install.sh <cmake> <build dir> <source dir> <app id> <version>
set -euo pipefail
cmake=$1 build=$2 src=$3 id=$4 version=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ruconv-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

if ! DESTDIR="$tmp/root" "$cmake" --install "$build" --prefix /usr >"$tmp/log" 2>&1; then
    cat "$tmp/log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
usr=$tmp/root/usr

# Everything lands under the prefix: an absolute destination would escape both
# --prefix and the package's /usr.
while IFS= read -r f; do
    case $f in
        ./usr/*) ;;
        *) fail "installed outside the prefix: ${f#.}" ;;
    esac
done < <(cd "$tmp/root" && find . -type f)

# The program: an executable that finds its libraries without the build tree.
exe=$usr/bin/ruconv
if [[ ! -x $exe ]]; then
    fail "no executable bin/ruconv"
else
    if readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -qF -e "$build" -e "$src"; then
        fail "bin/ruconv keeps a run path into the build: $(readelf -d "$exe" | grep -E 'R(UN)?PATH')"
    fi
    # libruconv comes from the same tree, in the library folder of the prefix.
    libs=$(dirname "$(find "$usr" -name 'libruconv.so.*' -print -quit)")
    if LD_LIBRARY_PATH=$libs ldd "$exe" | grep -q 'not found'; then
        fail "bin/ruconv has unresolved libraries: $(LD_LIBRARY_PATH=$libs ldd "$exe" | grep 'not found')"
    fi
fi

# A manual page for every program, which groff reads without a warning.
for program in "$usr"/bin/*; do
    name=$(basename "$program")
    page=$usr/share/man/man1/$name.1.gz
    if [[ ! -f $page ]]; then
        fail "no manual page share/man/man1/$name.1.gz"
    elif ! out=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || [[ -n $out ]]; then
        fail "$name.1: $out"
    fi
done

# The command line's shell completion, where bash-completion loads it for the
# command of its name, and where Debian's zsh looks.
if [[ -x $usr/bin/ruconv-cli ]]; then
    dir=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null || echo /usr/share/bash-completion/completions)
    completion=$tmp/root$dir/ruconv-cli
    if [[ ! -f $completion ]]; then
        fail "no bash completion ${dir#/}/ruconv-cli"
    elif ! grep -q 'complete -F _ruconv_cli ruconv-cli$' "$completion"; then
        fail "${dir#/}/ruconv-cli does not complete ruconv-cli"
    fi
    [[ -f $usr/share/zsh/vendor-completions/_ruconv-cli ]] || fail "no zsh completion share/zsh/vendor-completions/_ruconv-cli"
fi

# The command line is a client of the library like any other program: it
# needs libruconv from the same tree, takes only the library's public C
# calls from it, and holds nothing of the core itself.
cli=$usr/bin/ruconv-cli
if [[ ! -x $cli ]]; then
    fail "no executable bin/ruconv-cli"
else
    libs=$(dirname "$(find "$usr" -name 'libruconv.so.*' -print -quit)")
    readelf -d "$cli" | grep -q 'NEEDED.*\[libruconv\.so\.1\]' || fail "bin/ruconv-cli does not link libruconv.so.1"
    if readelf -d "$cli" | grep -E 'R(UN)?PATH' | grep -qF -e "$build" -e "$src"; then
        fail "bin/ruconv-cli keeps a run path into the build: $(readelf -d "$cli" | grep -E 'R(UN)?PATH')"
    fi
    if LD_LIBRARY_PATH=$libs ldd "$cli" | grep -q 'not found'; then
        fail "bin/ruconv-cli has unresolved libraries: $(LD_LIBRARY_PATH=$libs ldd "$cli" | grep 'not found')"
    fi
    from_library=$(nm -D --undefined-only --with-symbol-versions "$cli" | awk '$2 ~ /@RUCONV_/ {print $2}')
    [[ -n $from_library ]] || fail "bin/ruconv-cli takes nothing from libruconv"
    if others=$(grep -v '^ruconv_' <<<"$from_library") && [[ -n $others ]]; then
        fail "bin/ruconv-cli takes more than the C calls from libruconv: $others"
    fi
    if core=$(nm -C "$cli" 2>/dev/null | grep -F 'recode::') && [[ -n $core ]]; then
        fail "bin/ruconv-cli holds the core's own code: $(head -n3 <<<"$core")"
    fi
fi

# The menu entry.
desktop=$usr/share/applications/$id.desktop
if [[ ! -f $desktop ]]; then
    fail "no share/applications/$id.desktop"
else
    if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -qiE 'error|warning' <<<"$out"; then
        fail "desktop-file-validate: $out"
    fi
    key() { sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$1=//p}" "$desktop" | head -n1; }
    [[ $(key Type) == Application ]] || fail "Type is '$(key Type)'"
    [[ $(key Terminal) == false ]] || fail "Terminal is '$(key Terminal)'"
    [[ -n $(key Name) && -n $(key Comment) ]] || fail "Name or Comment missing"
    for k in Name GenericName Comment; do
        [[ -n $(key "$k\\[ru\\]") ]] || fail "no $k[ru]"
    done
    exec_cmd=$(key Exec)
    exec_cmd=${exec_cmd%% *}
    [[ -x $usr/bin/$exec_cmd ]] || fail "Exec '$exec_cmd' is not an installed program"
    [[ $(key Icon) == "$id" ]] || fail "Icon is '$(key Icon)', the icons are installed as $id"
    grep -qE '^Categories=(.*;)?Utility;' "$desktop" || fail "Categories lack Utility"
    # A file manager hands the program one text file; the window it opens is
    # grouped with the entry by its class, which is the program's name.
    [[ $(key Exec) == "ruconv %f" ]] || fail "Exec is '$(key Exec)', not 'ruconv %f'"
    # It claims no type: its name sorts before the editors' (see below).
    [[ -z $(key MimeType) ]] || fail "the menu entry claims MimeType '$(key MimeType)'"
    [[ $(key StartupWMClass) == ruconv ]] || fail "StartupWMClass is '$(key StartupWMClass)'"
fi

# The entry that offers the program under "Open With" for text files: hidden
# from the menu, starting the program on the file.
open_with=$usr/share/applications/zz-$id.open-with.desktop
if [[ ! -f $open_with ]]; then
    fail "no share/applications/zz-$id.open-with.desktop"
else
    if ! out=$(desktop-file-validate "$open_with" 2>&1) || grep -qiE 'error|warning' <<<"$out"; then
        fail "desktop-file-validate: $out"
    fi
    okey() { sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$1=//p}" "$open_with" | head -n1; }
    [[ $(okey Exec) == "ruconv %f" ]] || fail "the Open With entry's Exec is '$(okey Exec)'"
    [[ $(okey NoDisplay) == true ]] || fail "the Open With entry shows in the menu"
    [[ $(okey MimeType) == "text/plain;" ]] || fail "the Open With entry's MimeType is '$(okey MimeType)'"
fi

# Installing does not change what opens a text file. Each time a clean desktop
# with one text editor and no default named anywhere (a data folder, home and
# configuration of its own), as GLib sees it: the editor is the default before
# and after ruconv's entries join it, and ruconv is then among the
# applications registered for text files, the "Open With" list.
if ! command -v gio >/dev/null || ! command -v update-desktop-database >/dev/null; then
    fail "gio or update-desktop-database is missing; scripts/install-deps.sh installs them"
else
    for editor in vim org.gnome.TextEditor org.kde.kate org.xfce.mousepad pluma; do
        clean=$tmp/desktop-$editor
        mkdir -p "$clean/share/applications" "$clean/bin" "$clean/home" "$clean/etc"
        printf '#!/bin/sh\n' >"$clean/bin/$editor" && chmod +x "$clean/bin/$editor"
        printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%F\nMimeType=text/plain;text/x-csrc;\n' \
            "$editor" "$editor" >"$clean/share/applications/$editor.desktop"
        mime() {
            update-desktop-database "$clean/share/applications"
            env -i PATH="$clean/bin:$usr/bin:/usr/bin:/bin" HOME="$clean/home" XDG_CONFIG_HOME="$clean/home/.config" \
                XDG_DATA_HOME="$clean/home/.local/share" XDG_DATA_DIRS="$clean/share" XDG_CONFIG_DIRS="$clean/etc" \
                gio mime text/plain 2>&1
        }
        default() { sed -n 's/^Default application for .*: //p' <<<"$1"; }
        before=$(mime)
        [[ $(default "$before") == "$editor.desktop" ]] || fail "the clean desktop has no default editor: $before"
        cp "$usr/share/applications/"*.desktop "$clean/share/applications/"
        after=$(mime)
        [[ $(default "$after") == "$editor.desktop" ]] ||
            fail "with $editor, installing made '$(default "$after")' the default for text files"
        grep -qxF "	zz-$id.open-with.desktop" <<<"$after" ||
            fail "with $editor, ruconv is not offered for text files: $after"
    done
fi

# The icons, one per size, each really of that size.
for size in 16 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    if [[ ! -f $icon ]]; then
        fail "no icon at ${size}x${size}"
        continue
    fi
    dims=$(python3 "$here/png_size.py" "$icon")
    [[ $dims == "$size $size" ]] || fail "${size}x${size} icon is $dims"
done

svg=$usr/share/icons/hicolor/scalable/apps/$id.svg
[[ -f $svg ]] || fail "no scalable icon scalable/apps/$id.svg"

# The metainfo.
meta=$usr/share/metainfo/$id.metainfo.xml
if [[ ! -f $meta ]]; then
    fail "no share/metainfo/$id.metainfo.xml"
else
    if ! out=$(appstreamcli validate --no-net --strict "$meta" 2>&1); then
        fail "appstreamcli validate: $out"
    fi
    if ! out=$(python3 "$here/check_metainfo.py" "$meta" "$id" "$version" "$usr" "$src" 2>&1); then
        fail "$out"
    fi
fi

# Every program's manual page in Russian too, where man(1) looks under a
# Russian locale, each read by man without a warning.
for program in "$usr"/bin/*; do
    name=$(basename "$program")
    page=$usr/share/man/ru/man1/$name.1.gz
    if [[ ! -f $page ]]; then
        fail "no Russian manual page share/man/ru/man1/$name.1.gz"
    elif ! out=$(LC_ALL=ru_RU.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || [[ -n $out ]]; then
        fail "ru/man1/$name.1: $out"
    fi
done

[[ $status -eq 0 ]] && echo "installed tree is complete and valid"
exit $status
