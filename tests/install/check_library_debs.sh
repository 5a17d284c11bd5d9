#!/usr/bin/env bash
# The library's packages that check_deb.sh's cpack made beside the program's:
# each one's fields, files and lintian, and then, as a user of them would, a
# C and a C++ program built against them through pkg-config and through
# CMake's find_package, and the Python module imported, all from the
# packages' own files unpacked into a scratch root.
#   check_library_debs.sh <folder of the .deb files> <version>
set -euo pipefail
debs=$1 version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ruconv-libdeb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
major=${version%%.*}
lib=./usr/lib/$triplet
python=/usr/bin/python3
packages=("libruconv$major" libruconv-dev)
[[ -f $debs/python3-ruconv_${version}_${arch}.deb ]] && packages+=(python3-ruconv)

declare -A holds section depends
holds[libruconv$major]="$lib/libruconv.so.$major $lib/libruconv.so.$version"
holds[libruconv-dev]="./usr/include/ruconv/ruconv.h ./usr/include/ruconv/ruconv.hpp ./usr/include/ruconv/convert.h
    $lib/libruconv.so $lib/pkgconfig/ruconv.pc $lib/cmake/ruconv/ruconvConfig.cmake $lib/cmake/ruconv/ruconvTargets.cmake"
holds[python3-ruconv]="./usr/lib/python3/dist-packages/ruconv.pyi"
section[libruconv$major]=libs section[libruconv-dev]=libdevel section[python3-ruconv]=python
# dpkg-shlibdeps adds libstdc++6 only where the C++ runtime is not linked in.
depends[libruconv$major]="libc6" depends[libruconv-dev]="libruconv$major"
depends[python3-ruconv]="libruconv$major python3"

mkdir "$tmp/root"
for package in "${packages[@]}"; do
    deb=$debs/${package}_${version}_${arch}.deb
    if [[ ! -f $deb ]]; then
        fail "no $(basename "$deb"); made: $(ls "$debs")"
        continue
    fi
    field() { dpkg-deb -f "$deb" "$1"; }
    [[ $(field Package) == "$package" && $(field Version) == "$version" ]] || fail "$package: $(field Package) $(field Version)"
    [[ $(field Section) == "${section[$package]}" ]] || fail "$package: Section is '$(field Section)'"
    names=$(tr ',' '\n' <<<"$(field Depends)" | sed -E 's/\|.*//; s/\(.*\)//; s/^ +//; s/ +$//' | grep -v '^$')
    for want in ${depends[$package]}; do
        grep -qx "$want" <<<"$names" || fail "$package: Depends lacks $want: $(field Depends)"
    done
    list=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in ${holds[$package]} "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.gz"; do
        grep -qxF "$f" <<<"$list" || fail "$package lacks $f"
    done
    lintian_out=$(lintian -I --pedantic "$deb" 2>/dev/null) || true
    if grep -qE '^[EW]: ' <<<"$lintian_out"; then
        fail "lintian: $(grep -E '^[EW]: ' <<<"$lintian_out")"
    fi
    dpkg-deb -x "$deb" "$tmp/root"
done
# The library exports its C calls and nothing else.
so=$tmp/root/$lib/libruconv.so.$major
if others=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRW]$/ && $3 !~ /^ruconv_/ {print $3}') && [[ -n $others ]]; then
    fail "libruconv exports more than its C calls: $others"
fi
[[ $(readelf -d "$so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p') == "libruconv.so.$major" ]] || fail "SONAME of libruconv is not libruconv.so.$major"

usr=$tmp/root/usr
export LD_LIBRARY_PATH=$tmp/root/$lib
want="Привет koi8-r $version"
# pkg-config, with the file's own place for its prefix.
pc=$tmp/root/$lib/pkgconfig
if flags=$(PKG_CONFIG_PATH=$pc PKG_CONFIG_LIBDIR=$pc pkg-config --cflags --libs ruconv); then
    if cc -std=c99 -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags -o "$tmp/c" 2>"$tmp/cc.log"; then
        [[ $("$tmp/c") == "$want" ]] || fail "the C program built through pkg-config says '$("$tmp/c")'"
    else
        fail "a C program does not build through pkg-config ($flags): $(cat "$tmp/cc.log")"
    fi
else
    fail "pkg-config does not find ruconv in the package"
fi
# find_package, in a C and C++ project of a user's.
if cmake -S "$here/consumer" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_BUILD_TYPE=Release >"$tmp/cmake.log" 2>&1 &&
    cmake --build "$tmp/cmake" >>"$tmp/cmake.log" 2>&1; then
    [[ $("$tmp/cmake/consumer_c") == "$want" ]] || fail "the C program built through find_package says '$("$tmp/cmake/consumer_c")'"
    out=$("$tmp/cmake/consumer_cpp")
    [[ $out == $'Привет 1\nline 1, column 1: « (U+00AB) has no code in KOI8-R' ]] || fail "the C++ program says '$out'"
else
    fail "a project does not build through find_package(ruconv): $(tail -20 "$tmp/cmake.log")"
fi
# The module, on Debian's python3, from the package's dist-packages.
if [[ " ${packages[*]} " == *" python3-ruconv "* ]]; then
    out=$(PYTHONPATH=$usr/lib/python3/dist-packages "$python" -c \
        'import ruconv; print(ruconv.__file__.startswith("'"$usr"'"), ruconv.convert(b"\xcf\xf0\xe8", "cp1251", "utf-8").decode())' 2>&1) ||
        true
    [[ $out == "True При" ]] || fail "python3 -c 'import ruconv' on the package's files: $out"
fi

[[ $status -eq 0 ]] && echo "library packages ${packages[*]} are complete, and build and import"
exit $status
