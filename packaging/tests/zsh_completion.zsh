# Runs the zsh completion function outside an interactive shell: the completion builtins
# are replaced by functions that print the candidates that start with the word being
# completed (as the completion system filters them), one per line.
# Usage: zsh zsh_completion.zsh COMPLETION_FILE FCAT WORD... (the last word is completed)
completion=$1 fcat=$2
shift 2
compadd() {
    local -a out
    while (( $# )); do
        case $1 in
            -a) shift; out+=(${(P)1}) ;;
            -*) ;;
            *) out+=($1) ;;
        esac
        shift
    done
    offer $out
}
offer() { local item; for item in "$@"; do [[ $item == ${words[CURRENT]}* ]] && print -r -- $item; done }
_describe() { local item; for item in ${(P)${@[-1]}}; do offer ${item%%:*}; done }
_files() { print -rl -- ${words[CURRENT]}*(N) }
# The file is a function body ending in the call: define, do not call.
eval "$(sed '$d' $completion)"
words=("$fcat" "$@")
CURRENT=$#words
_fcat
