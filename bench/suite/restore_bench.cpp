/*
 * Times how long each engine needs to become usable from files written earlier: a new categorizer
 * restored from the saved state, the same followed by one match, and compiled YARA rules loaded
 * from disk. PreparePackage has to run first, since it writes the cache file and the compiled
 * rules and fills in the state. The registered lambdas hold the host and the package by reference,
 * so both must outlive the benchmark run.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "generator/synthetic_descriptions.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// A new categorizer takes the cache file over from the saved state; the categorizer is
// released inside the loop, as the peer's rules are destroyed.
void RestoreWithFcat(benchmark::State& state, BenchHost& host, const PreparedPackage& package) {
    for (auto _ : state) {
        const oqa::Ptr<IFileCategorizer5> categorizer =
            host.NewCategorizer(package.paths.cacheFile);
        Check(categorizer->RestoreState(package.state), "RestoreState");
    }
    state.counters["file_bytes"] = static_cast<double>(package.cacheBytes);
}

// The same, with one match in between: the first match builds the tree's index.
void RestoreAndMatch(benchmark::State& state, BenchHost& host, const PreparedPackage& package) {
    // Built before the loop, so that its construction is not timed.
    const FileInfo5 file = MissDescription();
    for (auto _ : state) {
        const oqa::Ptr<IFileCategorizer5> categorizer =
            host.NewCategorizer(package.paths.cacheFile);
        Check(categorizer->RestoreState(package.state), "RestoreState");
        // Declared after the categorizer, so it is released first at the end of each iteration.
        oqa::Ptr<oqa::IEnumerator> matches;
        Check(categorizer->MatchCategories(file, matches.Ref()), "MatchCategories");
    }
    state.counters["file_bytes"] = static_cast<double>(package.cacheBytes);
}

void LoadYaraRules(benchmark::State& state, const PreparedPackage& package) {
    for (auto _ : state) {
        const YaraRules rules = YaraRules::Load(package.paths.yaraCompiled);
        // The pointer is not used otherwise. The rules are destroyed at the end of each iteration,
        // so yr_rules_destroy is timed with the load.
        benchmark::DoNotOptimize(rules.Get());
    }
    state.counters["file_bytes"] = static_cast<double>(package.yaraCompiledBytes);
}

}  // namespace

void RegisterRestore(BenchHost& host, const PreparedPackage& package) {
    // For 1000 categories the first name becomes "restore/fcat/1000".
    const std::string n = std::to_string(package.paths.categoryCount);
    Slow(benchmark::RegisterBenchmark(
             ("restore/fcat/" + n).c_str(),
             [&host, &package](auto& state) { RestoreWithFcat(state, host, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
    Slow(benchmark::RegisterBenchmark(
             ("restore/fcat_first_match/" + n).c_str(),
             [&host, &package](auto& state) { RestoreAndMatch(state, host, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
    Slow(benchmark::RegisterBenchmark(("restore/yara/" + n).c_str(),
                                      [&package](auto& state) { LoadYaraRules(state, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
}

}  // namespace fc::bench
