#pragma once
// The benchmark families, registered per prepared package size. Names are
// <figure>/<side>/<categories>; bench/run.sh and fcat_bench_report pair the sides of a
// figure by them.

#include "suite/workspace.h"

namespace fc::bench {

// Package load (open + GetCategories + walking every rule) against expat alone over the
// same files.
void RegisterPackageLoad(BenchHost& host, const PreparedPackage& package);
// SetCategories against writing as many bytes through a writable mapping and msync.
void RegisterSetCategories(BenchHost& host, const PreparedPackage& package);
// RestoreState of a new categorizer against loading the compiled YARA rules.
void RegisterRestore(BenchHost& host, const PreparedPackage& package);
// Uncached MatchCategories (hit and miss descriptions) against YARA scans.
void RegisterMatch(const PreparedPackage& package);
// Result-cache hits, the non-ASCII description, and matching from several threads.
void RegisterMatchVariants(const PreparedPackage& package);
// Case folding of a path against a plain copy.
void RegisterCaseFolding();

}  // namespace fc::bench
