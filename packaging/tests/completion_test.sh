#!/usr/bin/env bash
# Runs the bash completion, and the zsh one when zsh is installed, against the built CLI:
# each row is a command line (the last word is being completed) and words the answer must
# hold, or "!word" it must not.
# Usage: completion_test.sh FCAT_BINARY SOURCE_DIR
set -euo pipefail
fcat=$(realpath "$1") source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
package=$source/examples/packages/linux/index.xml
# shellcheck source=/dev/null
source "$source/packaging/completion/fcat.bash"

cases=(
    "commands|fcat |compile match scan fileinfo categories localize lint pack unpack"
    "a command by its prefix|fcat ca|categories !compile"
    "global options|fcat --p|--package !--name"
    "a command's options with the global ones|fcat match --na|--name !--package"
    "options after a command|fcat scan -|--summary --jobs -j --json"
    "an option of another command is not offered|fcat scan --be|!--best"
    "trace levels|fcat -v |300 500 700 800"
    "commands of a command|fcat agent |status decide reload !compile"
    "options of a command's command|fcat --json agent --socket /run/x.sock decide --|--help --socket !--best"
    "a command's command by its prefix|fcat policy ch|check"
    "category ids of the default package|fcat localize |0b518ee5-6a21-5afd-9b90-b63ffea36958 !------------------------------------"
    "category ids by prefix|fcat match --category-id 0b5|0b518ee5-6a21-5afd-9b90-b63ffea36958 !db3cf2d9-e45b-5c7b-8d19-99bc403c7355"
    "category ids of the package on the line|fcat --package $source/tests/data/packages/basic/index.xml localize 1|10000000-0000-0000-0000-000000000001 !0b518ee5-6a21-5afd-9b90-b63ffea36958"
    "files after --package|fcat --package $source/examples/packages/linux/ind|$source/examples/packages/linux/index.xml"
)

check() {
    local shell=$1 name=$2 line=$3 expected=$4 answer=" ${*:5} " word
    for word in $expected; do
        if [[ $word == !* ]]; then
            [[ $answer != *" ${word#!} "* ]] && continue
        else
            [[ $answer == *" $word "* ]] && continue
        fi
        echo "$shell, $name: '$line' gave [${*:5}], expected $word" >&2
        failures=$((failures + 1))
    done
}

failures=0
shells=bash
for row in "${cases[@]}"; do
    IFS='|' read -r name line expected <<<"$row"
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$fcat
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _fcat
    check bash "$name" "$line" "$expected" "${COMPREPLY[@]}"
    if command -v zsh >/dev/null; then
        shells="bash and zsh"
        mapfile -t answer < <(zsh "$source/packaging/tests/zsh_completion.zsh" \
            "$source/packaging/completion/_fcat" "$fcat" "${COMP_WORDS[@]:1}")
        check zsh "$name" "$line" "$expected" "${answer[@]}"
    fi
done
[ "$failures" -eq 0 ] && echo "${#cases[@]} completion cases passed in $shells"
