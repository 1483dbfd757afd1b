#!/usr/bin/env bash
# Writes fcat(1) from the CLI's own help: help2man reads `fcat --help` for the global
# options, and every command listed there gets a section from `fcat COMMAND --help`, so a
# new command is in the page without anyone editing it.
# Usage: fcat-man.sh FCAT_BINARY VERSION STATIC_INCLUDE OUTPUT
set -euo pipefail
binary=$1 version=$2 static=$3 output=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man and the help texts name the program as it was called.
ln -s "$(realpath "$binary")" "$work/fcat"
export PATH=$work:$PATH


# The commands a help text lists under "Subcommands:".
subcommands() { awk '/^Subcommands:/ {list = 1; next} list && /^$/ {exit} list && NF {print $1}'; }

# CLI11 help as roff: the first line is the summary, "Usage:" the synopsis, "Positionals:",
# "Options:" and "Subcommands:" lists of terms (a long term puts its text on the next
# line), the rest paragraphs; "Example:" blocks keep their lines.
to_roff() {
    awk -v command="$1" '
    function esc(text) {
        gsub(/\\/, "\\e", text)
        gsub(/-/, "\\-", text)
        sub(/^[.\047]/, "\\\\&&", text)
        return text
    }
    function flush_term() {
        if (term != "") {
            print ".TP"
            print "\\fB" esc(term) "\\fR"
            print esc(text)
        }
        term = ""; text = ""
    }
    NR == 1 { print esc($0); next }
    /^Usage:/ {
        sub(/^Usage: [^ ]+ /, "")
        sub("^" command " ?", "")
        print ".PP"
        print "\\fBfcat " command "\\fR " esc($0)
        next
    }
    /^(Positionals|Options|Subcommands):$/ { flush_term(); list = 1; next }
    list && /^  [^ ]/ {
        flush_term()
        line = substr($0, 3)
        split_at = match(line, /  +/)
        if (split_at) { term = substr(line, 1, split_at - 1); text = substr(line, split_at + RLENGTH) }
        else { term = line; text = "" }
        if (term ~ /^-h,--help/) { term = ""; text = "" }
        next
    }
    list && /^   +[^ ]/ { line = $0; sub(/^ +/, "", line); text = (text == "" ? line : text " " line); next }
    /^$/ {
        flush_term(); list = 0
        if (example) { print ".fi"; example = 0 }
        print ".PP"
        next
    }
    /^Example:/ {
        flush_term(); list = 0
        print ".PP"; print "Example:"; print ".nf"; example = 1
        line = $0; sub(/^Example: */, "", line); print "    " esc(line)
        next
    }
    example { line = $0; sub(/^ +/, "", line); print "    " esc(line); next }
    { flush_term(); list = 0; print esc($0) }
    END { flush_term(); if (example) print ".fi" }'
}

commands=$(fcat --help | subcommands)
[ -n "$commands" ] || { echo "fcat-man.sh: fcat --help lists no commands" >&2; exit 1; }
{
    echo "[COMMANDS]"
    for command in $commands; do
        echo ".SS \"$command\""
        fcat "$command" --help | to_roff "$command"
        # A command with commands of its own ("agent status"): a section for each.
        for subcommand in $(fcat "$command" --help | subcommands); do
            echo ".SS \"$command $subcommand\""
            fcat "$command" "$subcommand" --help | to_roff "$command $subcommand"
        done
    done
} >"$work/commands.h2m"

help2man --no-info --version-string="$version" \
    --name="decide which categories a file belongs to, with a category package" \
    --include="$static" --include="$work/commands.h2m" --output="$output" fcat
