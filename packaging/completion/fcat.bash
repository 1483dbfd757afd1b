# bash completion for fcat. Commands and options are read from fcat's own help, so new
# ones complete without changes here; category ids come from the package in use.

# The --package/--cache/--state options already on the line, for asking fcat itself.
_fcat_package_options() {
    local i
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        case ${COMP_WORDS[i]} in
            --package | --cache | --state | --localization-root)
                printf '%s\n' "${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}" ;;
        esac
    done
}

_fcat_category_ids() {
    local -a options
    mapfile -t options < <(_fcat_package_options)
    "$1" "${options[@]}" categories 2>/dev/null |
        awk 'length($1) == 36 && $1 ~ /^[0-9a-f-]+$/ && $1 ~ /[0-9a-f]/ {print $1}'
}

# Option names of a help text ("  -j,--jobs UINT ..." gives -j and --jobs).
_fcat_help_options() {
    awk '/^(Options|Positionals):$/ {list = $1; next}
         /^$/ {list = ""}
         list == "Options:" && /^  -/ {n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i]}'
}

# The commands a help text lists ("Subcommands:").
_fcat_subcommands() {
    awk '/^Subcommands:/ {list = 1; next} list && /^$/ {exit} list && NF {print $1}'
}

# The index of the first of COMP_WORDS[from..] that is one of the words, else nothing.
_fcat_find_word() {
    local from=$1 words=" ${2//$'\n'/ } " i
    for ((i = from; i < COMP_CWORD; i++)); do
        if [[ $words == *" ${COMP_WORDS[i]} "* ]]; then
            echo "$i"
            return
        fi
    done
}

_fcat() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local fcat=${COMP_WORDS[0]} command="" subcommand="" subcommands="" at
    local commands
    commands=$("$fcat" --help 2>/dev/null | _fcat_subcommands)
    at=$(_fcat_find_word 1 "$commands")
    if [[ -n $at ]]; then
        command=${COMP_WORDS[at]}
        # A command with commands of its own: "fcat agent status".
        subcommands=$("$fcat" "$command" --help 2>/dev/null | _fcat_subcommands)
        if [[ -n $subcommands ]]; then
            at=$(_fcat_find_word $((at + 1)) "$subcommands")
            [[ -n $at ]] && subcommand=${COMP_WORDS[at]}
        fi
    fi

    case $prev in
        --package | --cache | --state | --file | -o | --output)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --localization-root)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --category-id)
            mapfile -t COMPREPLY < <(compgen -W "$(_fcat_category_ids "$fcat")" -- "$cur")
            return ;;
        -v | --trace-level)
            mapfile -t COMPREPLY < <(compgen -W "300 500 700 800" -- "$cur")
            return ;;
    esac

    local options
    options=$("$fcat" --help 2>/dev/null | _fcat_help_options)
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        options+=$'\n'$("$fcat" "$command" --help 2>/dev/null | _fcat_help_options)
        [[ -n $subcommand ]] &&
            options+=$'\n'$("$fcat" "$command" "$subcommand" --help 2>/dev/null | _fcat_help_options)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    if [[ -n $subcommands && -z $subcommand ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
        return
    fi
    case $command in
        localize) mapfile -t COMPREPLY < <(compgen -W "$(_fcat_category_ids "$fcat")" -- "$cur") ;;
        *) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
}

complete -o filenames -F _fcat fcat
