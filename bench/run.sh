#!/usr/bin/env bash
# Runs every benchmark against its anchor and prints one table.
#   bench/run.sh BUILD_DIR [fcat_bench flags...]
# BUILD_DIR is a build configured with -DFCAT_BUILD_BENCH=ON (./dev bench uses
# build/release). FCAT_BENCH_SIZES overrides the package sizes (comma-separated).
# Packages, caches and results go to BUILD_DIR/bench-work and BUILD_DIR/bench-results.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: bench/run.sh BUILD_DIR [fcat_bench flags...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bench
work=$build/bench-work
results=$build/bench-results
sizes=${FCAT_BENCH_SIZES:-100,1000,10000,100000}
mkdir -p "$work" "$results"

for n in ${sizes//,/ }; do
    "$bin/fcat_bench_gen" "$n" "$work/n$n"
    "$bin/fcat_bench_gen" "$n" "$work/allow-n$n" --mix=allow
    "$bin/fcat_bench_gen" "$n" "$work/distinct-n$n" --mix=distinct
done

# Every benchmark is repeated (the suite sets how often) and the repetitions of all of them
# run in random order, so that a noisy neighbour hurts both sides of a figure alike; the
# table takes the fastest repetition of each.
"$bin/fcat_bench" --work="$work" --sizes="$sizes" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$results/bench.json" --benchmark_out_format=json "$@"

: >"$results/memory.jsonl"
for n in ${sizes//,/ }; do
    for side in fcat yara; do
        "$bin/fcat_bench_memory" "$side" "$work" "$n" >>"$results/memory.jsonl"
    done
done

echo
"$bin/fcat_bench_report" "$results/bench.json" "$results/memory.jsonl" \
    "$results/match_vs_n.dat" | tee "$results/table.md"
if command -v gnuplot >/dev/null; then
    gnuplot -e "data='$results/match_vs_n.dat'; output='$results/match_vs_n.svg'" \
        "$here/match_vs_n.gp"
    echo
    echo "bench: table in $results/table.md, plot in $results/match_vs_n.svg"
else
    echo "bench: table in $results/table.md (no gnuplot: no plot)"
fi
