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

_fcat() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local fcat=${COMP_WORDS[0]} command="" i
    local commands
    commands=$("$fcat" --help 2>/dev/null | awk '/^Subcommands:/ {list = 1; next} list && NF {print $1}')
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ " ${commands//$'\n'/ } " == *" ${COMP_WORDS[i]} "* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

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
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    case $command in
        localize) mapfile -t COMPREPLY < <(compgen -W "$(_fcat_category_ids "$fcat")" -- "$cur") ;;
        *) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
}

complete -o filenames -F _fcat fcat
