#pragma once
// The benchmark families, registered per prepared package size. Names are
// <figure>/<side>/<categories>; bench/run.sh and fcat_bench_report pair the sides of a
// figure by them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "suite/workspace.h"

namespace fc::bench {

// The fastest repetition: on a shared machine interference only ever slows a run down, so
// the fastest one is the closest to the cost of the code itself.
inline double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Many short repetitions, interleaved at random with every other benchmark of the run, so
// that both sides of a figure meet the same neighbours; the table takes the fastest.
// Quick benchmarks (microseconds to a few milliseconds per call):
inline benchmark::internal::Benchmark* Quick(benchmark::internal::Benchmark* family) {
    return family->Repetitions(12)->MinTime(0.05)->ComputeStatistics("min", Fastest);
}
// Whole-package operations, which take seconds at 100k categories: fewer repetitions.
inline benchmark::internal::Benchmark* Slow(benchmark::internal::Benchmark* family,
                                            std::uint32_t categoryCount) {
    family->ComputeStatistics("min", Fastest);
    if (categoryCount >= 100000)
        return family->Repetitions(3);
    return family->Repetitions(8)->MinTime(0.1);
}

// Package load (open + GetCategories + walking every rule) against expat alone over the
// same files, and the release of a loaded package alone.
void RegisterPackageLoad(BenchHost& host, const PreparedPackage& package);
// SetCategories against writing as many bytes through a writable mapping and msync.
void RegisterSetCategories(BenchHost& host, const PreparedPackage& package);
// RestoreState of a new categorizer against loading the compiled YARA rules.
void RegisterRestore(BenchHost& host, const PreparedPackage& package);
// Uncached MatchCategories (hit and miss descriptions) against YARA scans; figures named
// "match" for the mixed mix and "allow" for the allow-list mix.
void RegisterMatch(const PreparedPackage& package);
// Decoding the cache file into an image with its index against decoding it alone; the
// bytes of both in the run's context.
void RegisterIndexBuild(const PreparedPackage& package);
// Result-cache hits, the non-ASCII description, and matching from several threads.
void RegisterMatchVariants(const PreparedPackage& package);
// Case folding of a path against a plain copy.
void RegisterCaseFolding();

}  // namespace fc::bench
