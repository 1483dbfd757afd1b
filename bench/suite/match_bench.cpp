#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "generator/synthetic_descriptions.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// Twice the result cache's 32 entries: cycling through them, every lookup misses.
constexpr std::uint32_t kDistinctRecords = 64;

using DescriptionMaker = FileInfo5 (*)(std::uint32_t variant);

std::vector<FileInfo5> Variants(DescriptionMaker make, std::uint32_t first) {
    std::vector<FileInfo5> files;
    for (std::uint32_t i = 0; i < kDistinctRecords; ++i)
        files.push_back(make(first + i));
    return files;
}

void MatchWithFcat(benchmark::State& state, const PreparedPackage& package,
                   const std::vector<FileInfo5>& files) {
    IFileCategorizer5& categorizer = *package.categorizer;
    std::size_t next = 0;
    for (auto _ : state) {
        oqa::Ptr<oqa::IEnumerator> matches;
        if (OQA_FAILED(categorizer.MatchCategories(files[next], matches.Ref()))) {
            state.SkipWithError("MatchCategories failed");
            break;
        }
        next = next + 1 == files.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["categories"] = package.paths.categoryCount;
}

void MatchWithYara(benchmark::State& state, const PreparedPackage& package,
                   const std::vector<FileInfo5>& files) {
    std::vector<YaraDescription> descriptions;
    for (const FileInfo5& file : files)
        descriptions.push_back(YaraDescription::From(file));
    YaraScanner scanner(*package.yaraRules);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.Scan(descriptions[next]));
        next = next + 1 == descriptions.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["categories"] = package.paths.categoryCount;
}

void Register(const std::string& name, const PreparedPackage& package, DescriptionMaker make,
              void (*run)(benchmark::State&, const PreparedPackage&,
                          const std::vector<FileInfo5>&)) {
    benchmark::RegisterBenchmark(name.c_str(), [&package, make, run](auto& state) {
        run(state, package, Variants(make, 0));
    })->Unit(benchmark::kMicrosecond);
}

// One record over and over: after the first call, the result cache answers.
void MatchCachedRecord(benchmark::State& state, const PreparedPackage& package) {
    const FileInfo5 file = HitDescription();
    for (auto _ : state) {
        oqa::Ptr<oqa::IEnumerator> matches;
        if (OQA_FAILED(package.categorizer->MatchCategories(file, matches.Ref()))) {
            state.SkipWithError("MatchCategories failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Every thread its own distinct records on the one shared categorizer.
void MatchFromThreads(benchmark::State& state, const PreparedPackage& package) {
    const std::vector<FileInfo5> files = Variants(
        HitDescription, 1000 + static_cast<std::uint32_t>(state.thread_index()) * kDistinctRecords);
    IFileCategorizer5& categorizer = *package.categorizer;
    std::size_t next = 0;
    for (auto _ : state) {
        oqa::Ptr<oqa::IEnumerator> matches;
        if (OQA_FAILED(categorizer.MatchCategories(files[next], matches.Ref()))) {
            state.SkipWithError("MatchCategories failed");
            break;
        }
        next = next + 1 == files.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

void RegisterMatch(const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    Register("match/fcat_hit/" + n, package, HitDescription, MatchWithFcat);
    Register("match/yara_hit/" + n, package, HitDescription, MatchWithYara);
    Register("match/fcat_miss/" + n, package, MissDescription, MatchWithFcat);
    Register("match/yara_miss/" + n, package, MissDescription, MatchWithYara);
    Register("match/fcat_miss_nonascii/" + n, package, NonAsciiMissDescription, MatchWithFcat);
}

void RegisterMatchVariants(const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    benchmark::RegisterBenchmark(("cache/hit/" + n).c_str(), [&package](auto& state) {
        MatchCachedRecord(state, package);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("threads/fcat/" + n).c_str(),
                                 [&package](auto& state) { MatchFromThreads(state, package); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(2)
        ->Threads(4)
        ->Threads(8);
}

}  // namespace fc::bench
