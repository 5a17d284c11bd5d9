#!/usr/bin/env bash
# Builds the Debian package from the build folder into a scratch folder and
# checks its control fields, its dependencies and its file list.
#   check_deb.sh <cpack> <build dir> <app id> <version> [<hardened: ON|OFF>]
set -euo pipefail
cpack=$1 build=$2 id=$3 version=$4 hardened=${5:-ON}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ruconv-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

cd "$tmp"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/log" 2>&1; then
    cat "$tmp/log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$tmp/ruconv_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
    echo "FAIL: no ruconv_${version}_${arch}.deb; made: $(ls "$tmp")" >&2
    exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == ruconv ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[[ -n $(field Section) && -n $(field Priority) ]] || fail "Section or Priority missing"
[[ -n $(field Description) ]] || fail "no Description"
# The description speaks of both programs, the command line's work too,
# from its synopsis on.
for word in ruconv-cli UTF-8 repairs "which character set" "whole folder"; do
    grep -qF "$word" <<<"$(field Description)" || fail "Description does not say '$word'"
done
grep -qF UTF-8 <<<"$(field Description | sed -n 1p)" || fail "the synopsis '$(field Description | sed -n 1p)' leaves out UTF-8"
# Every package has a synopsis of its own, the only line of its description
# that is not indented.
synopses=$(for d in "$tmp"/*.deb; do dpkg-deb -f "$d" Description | sed -n 1p; done)
[[ -z $(sort <<<"$synopses" | uniq -d) ]] || fail "packages share the synopsis '$(sort <<<"$synopses" | uniq -d)'"
for d in "$tmp"/*.deb; do
    second=$(dpkg-deb -f "$d" Description | sed -n 2p)
    [[ $second != " $(dpkg-deb -f "$d" Description | sed -n 1p)" ]] || fail "$(basename "$d") repeats its synopsis"
done

# Dependencies: the fonts, the library's package of this version, and the
# shared libraries' packages as dpkg-shlibdeps finds them; each one a package
# this system knows or one built here.
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/\|.*//; s/\(.*\)//; s/^ +//; s/ +$//' | grep -v '^$')
built=$(for d in "$tmp"/*.deb; do dpkg-deb -f "$d" Package; done)
for want in fonts-liberation libc6 libqt6widgets6 "libruconv${version%%.*}"; do
    grep -qx "$want" <<<"$names" || fail "Depends lacks $want: $depends"
done
while IFS= read -r name; do
    grep -qx "$name" <<<"$built" || dpkg-query -W "$name" >/dev/null 2>&1 ||
        fail "Depends names an unknown package '$name'"
done <<<"$names"

# The file list: the program with its desktop files, all under /usr.
list=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(./usr/bin/ruconv
          ./usr/share/man/man1/ruconv.1.gz
          ./usr/share/doc/ruconv/copyright
          ./usr/share/doc/ruconv/changelog.gz
          ./usr/share/man/ru/man1/ruconv-cli.1.gz
          ./usr/share/man/ru/man1/ruconv.1.gz
          ./usr/share/bash-completion/completions/ruconv-cli
          ./usr/share/zsh/vendor-completions/_ruconv-cli
          "./usr/share/applications/$id.desktop"
          "./usr/share/applications/zz-$id.open-with.desktop"
          "./usr/share/metainfo/$id.metainfo.xml")
for size in 16 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expected+=("./usr/share/icons/hicolor/scalable/apps/$id.svg")
for f in "${expected[@]}"; do
    grep -qxF "$f" <<<"$list" || fail "package lacks $f"
done
while IFS= read -r f; do
    case $f in
        ./usr/*) ;;
        *) fail "package holds $f outside /usr" ;;
    esac
done <<<"$list"

# The packaged program is stripped of its debugging sections.
mkdir "$tmp/x"
dpkg-deb -x "$deb" "$tmp/x"
if readelf -S "$tmp/x/usr/bin/ruconv" | grep -q '\.debug_info'; then
    fail "usr/bin/ruconv in the package still carries debugging information"
fi

# Lintian finds nothing to warn about, let alone an error, and even at its
# most pedantic no missing hardening: the programs are built with Debian's
# flags (packaging/buildflags.cmake).
if command -v lintian >/dev/null; then
    lintian_out=$(lintian -I --pedantic "$deb" 2>/dev/null) || true
    if grep -qE '^[EW]: ' <<<"$lintian_out"; then
        fail "lintian: $(grep -E '^[EW]: ' <<<"$lintian_out")"
    fi
    if [[ $hardened == ON ]] && grep -qE '^[A-Z]: [^ ]+ hardening-' <<<"$lintian_out"; then
        fail "lintian: $(grep -E '^[A-Z]: [^ ]+ hardening-' <<<"$lintian_out")"
    fi
else
    fail "lintian is missing; scripts/install-deps.sh installs it"
fi

[[ $status -eq 0 ]] && echo "package $(basename "$deb") is complete: Depends: $depends"

# The library's packages, made by the same cpack.
bash "$(dirname "${BASH_SOURCE[0]}")/check_library_debs.sh" "$tmp" "$version" || status=1
exit $status
