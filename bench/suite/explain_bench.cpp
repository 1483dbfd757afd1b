/*
 * Times explaining a file description, with and without the misses, beside matching the same
 * records on the same categorizer. Both loops build their records before timing and step through
 * them in a ring, one call per iteration. A failed call marks the benchmark as skipped with an
 * error.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fc/file_categorizer_explain.h"
#include "generator/synthetic_descriptions.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// Distinct records, more than the result cache holds, so that no match is answered by it
// (the explanation never uses the cache).
constexpr std::uint32_t kRecords = 64;

// Variants 5000 to 5063, a range apart from the variants that the match benchmarks use.
std::vector<FileInfo5> Records() {
    std::vector<FileInfo5> files;
    for (std::uint32_t i = 0; i < kRecords; ++i)
        files.push_back(HitDescription(5000 + i));
    return files;
}

// The interface is queried once, outside the timing; a null result is reported in the first
// iteration. The Explanation lives inside the loop, so building and destroying it is part of the
// measured cost.
void Explain(benchmark::State& state, const PreparedPackage& package, bool misses) {
    const auto explain = oqa::TryQuery<IFileCategorizerExplain>(package.categorizer.Get());
    const std::vector<FileInfo5> files = Records();
    std::size_t next = 0;
    for (auto _ : state) {
        Explanation explanation;
        if (!explain || OQA_FAILED(explain->Explain(files[next], {misses}, &explanation))) {
            state.SkipWithError("Explain failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(explanation);
        // Steps 62, 63, 0 without a division in the timed loop.
        next = next + 1 == files.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The anchor: MatchCategories of the same records, which miss the result cache.
void Match(benchmark::State& state, const PreparedPackage& package) {
    const std::vector<FileInfo5> files = Records();
    std::size_t next = 0;
    for (auto _ : state) {
        oqa::Ptr<oqa::IEnumerator> matches;
        if (OQA_FAILED(package.categorizer->MatchCategories(files[next], matches.Ref()))) {
            state.SkipWithError("MatchCategories failed");
            break;
        }
        next = next + 1 == files.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

// The lambdas keep a reference to the package, so it must outlive the benchmark run, not just this
// call.
void RegisterExplain(const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    Quick(benchmark::RegisterBenchmark(("explain/fcat_match/" + n).c_str(), [&package](auto& s) {
              Match(s, package);
          })->Unit(benchmark::kMicrosecond));
    Quick(benchmark::RegisterBenchmark(("explain/fcat_explain/" + n).c_str(), [&package](auto& s) {
              Explain(s, package, false);
          })->Unit(benchmark::kMicrosecond));
    Quick(benchmark::RegisterBenchmark(("explain/fcat_misses/" + n).c_str(), [&package](auto& s) {
              Explain(s, package, true);
          })->Unit(benchmark::kMicrosecond));
}

}  // namespace fc::bench
