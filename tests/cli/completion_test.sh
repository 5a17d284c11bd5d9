#!/usr/bin/env bash
# The shell completion made from the option table: bash's, run through
# bash-completion as the shell runs it, on a table of command lines; every
# long option --help names is offered; zsh's reads without an error.
#   completion_test.sh <bash completion> <zsh completion> <ruconv-cli>
set -uo pipefail
bash_file=$1 zsh_file=$2 program=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

framework=/usr/share/bash-completion/bash_completion
[[ -r $framework ]] || { echo "FAIL: no $framework (bash-completion)" >&2; exit 1; }

# What bash offers for the words of a command line, the last one being
# completed, sorted, one a line.
offered() {
    bash --norc --noprofile -c '
        source "$1" && source "$2" || exit 1
        compopt() { :; }  # only a real completion may set its options
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        _ruconv_cli ruconv-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$framework" "$bash_file" "$@"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ruconv-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
touch "$work/letter.txt" "$work/list.koi"
cd "$work"

# words completed | what must be offered, space-separated
while IFS='|' read -r line want; do
    [[ -z $line ]] && continue
    read -ra words <<<"$line"
    [[ $line == *' ' ]] && words+=("")
    got=$(offered "${words[@]}" | tr '\n' ' ' | sed 's/ $//')
    [[ $got == "$want" ]] || fail "'$line': offered '$got', expected '$want'"
done <<'CASES'
ruconv-cli --fr|--from-code=
ruconv-cli --rep|--repair
ruconv-cli --in|--in-place
ruconv-cli -f ko|koi8-r koi8-u
ruconv-cli -f au|auto
ruconv-cli -t au|
ruconv-cli --to-code utf-16|utf-16 utf-16be utf-16le
ruconv-cli -d D_|D_U D_W
ruconv-cli -o let|letter.txt
ruconv-cli -d W_U li|list.koi
ruconv-cli -j |
CASES

# The form --option=value, split as bash-completion splits it.
got=$(offered ruconv-cli --to-code=cp | tr '\n' ' ' | sed 's/ $//')
[[ $got == "cp1125 cp1251 cp866" ]] || fail "'--to-code=cp': offered '$got'"

# Every long option the program's --help names is offered.
all=$(offered ruconv-cli -- | sed 's/=$//')
for option in $(LC_ALL=C "$program" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qxF -- "$option" <<<"$all" || fail "$option is in --help but not offered"
done

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh cannot read $zsh_file"
    grep -q '^#compdef ruconv-cli$' "$zsh_file" || fail "$zsh_file has no #compdef line"
else
    fail "zsh is missing; scripts/install-deps.sh installs it"
fi
exit $status
