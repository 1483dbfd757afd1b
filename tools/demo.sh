#!/usr/bin/env bash
# The main job on the shipped example package: categorize /usr/bin, show one file's
# categories, and the category tree in German. Usage: tools/demo.sh BUILD_DIR
set -euo pipefail
fcat="${1:?usage: tools/demo.sh BUILD_DIR}/tools/fcat/fcat"

section() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

section "fcat scan --summary /usr/bin"
"$fcat" scan --summary /usr/bin

sample=/usr/bin/bash
for candidate in /usr/bin/gcc /usr/bin/ssh /usr/bin/bash; do
    if [ -e "$candidate" ]; then sample=$candidate; break; fi
done
section "fcat match --file $sample"
"$fcat" match --file "$sample" || true

section "fcat categories --tree --locale de-DE"
"$fcat" categories --tree --locale de-DE
