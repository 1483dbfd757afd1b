/*
 * Times matching file descriptions with the categorizer and with YARA scans, for descriptions that
 * hit and that miss, plus cached and multi-threaded matching. Each registered pair draws on
 * records from the same maker, and a cycle object hands them to the categorizer in turn. That
 * cycle is owned by the registered lambda, so its position survives from one run to the next.
 * Packages are held by reference and must outlive the benchmark run.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "generator/synthetic_descriptions.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// Twice the result cache's 32 entries: cycling through them, every lookup misses.
constexpr std::uint32_t kDistinctRecords = 64;
// The most threads of the thread figure.
constexpr std::uint32_t kMaxThreads = 8;

using DescriptionMaker = FileInfo5 (*)(std::uint32_t variant);

// Distinct records that match alike, handed out in a cycle that goes on across the runs
// and repetitions of a benchmark: a run that started the cycle anew would find the
// previous run's records in the result cache.
class DescriptionCycle {
public:
    // Holds variants first to first + 63, built up front so that making them is never timed.
    DescriptionCycle(DescriptionMaker make, std::uint32_t first) {
        for (std::uint32_t i = 0; i < kDistinctRecords; ++i)
            m_files.push_back(make(first + i));
    }

    // The position is kept between runs: after 100 iterations from the start it stands at 36, and
    // the next run begins there, not at 0. The position is unguarded, so a cycle must not be
    // shared by threads running at once. The returned reference stays valid as long as the cycle,
    // whose records do not change after construction.
    const FileInfo5& Next() noexcept {
        const FileInfo5& file = m_files[m_next];
        m_next = m_next + 1 == m_files.size() ? 0 : m_next + 1;
        return file;
    }
    const std::vector<FileInfo5>& All() const noexcept { return m_files; }

private:
    std::vector<FileInfo5> m_files;
    std::size_t m_next = 0;
};

void MatchWithFcat(benchmark::State& state, const PreparedPackage& package,
                   DescriptionCycle& files) {
    IFileCategorizer5& categorizer = *package.categorizer;
    for (auto _ : state) {
        // Declared inside the loop, so releasing the result is part of the measured cost.
        oqa::Ptr<oqa::IEnumerator> matches;
        if (OQA_FAILED(categorizer.MatchCategories(files.Next(), matches.Ref()))) {
            state.SkipWithError("MatchCategories failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The library adds up a counter over the threads; kAvgThreads divides the sum again, so 8
    // threads on 10000 categories still report 10000, not 80000.
    state.counters["categories"] =
        benchmark::Counter(package.paths.categoryCount, benchmark::Counter::kAvgThreads);
}

// Converting the records and creating the scanner happen before the loop, which leaves the scan
// alone in the timing. It reads the records through All and keeps its own position, so the cycle
// does not advance.
void MatchWithYara(benchmark::State& state, const PreparedPackage& package,
                   DescriptionCycle& files) {
    std::vector<YaraDescription> descriptions;
    for (const FileInfo5& file : files.All())
        descriptions.push_back(YaraDescription::From(file));
    YaraScanner scanner(*package.yaraRules);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.Scan(descriptions[next]));
        next = next + 1 == descriptions.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["categories"] =
        benchmark::Counter(package.paths.categoryCount, benchmark::Counter::kAvgThreads);
}

// The library may call the lambda several times, to settle the iteration count and for the
// repetitions. Capturing the shared pointer gives those calls one and the same cycle; building it
// inside the lambda would restart it at record 0 each time.
void Register(const std::string& name, const PreparedPackage& package, DescriptionMaker make,
              void (*run)(benchmark::State&, const PreparedPackage&, DescriptionCycle&)) {
    auto files = std::make_shared<DescriptionCycle>(make, 0);
    Quick(benchmark::RegisterBenchmark(name.c_str(), [&package, files, run](auto& state) {
              run(state, package, *files);
          })->Unit(benchmark::kMicrosecond));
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
void MatchFromThreads(benchmark::State& state, const PreparedPackage& package,
                      std::vector<DescriptionCycle>& cycles) {
    // Thread indexes run from 0 to the thread count less one, so there must be a cycle for each
    // thread of the largest count registered.
    MatchWithFcat(state, package, cycles.at(static_cast<std::size_t>(state.thread_index())));
}

}  // namespace

void RegisterMatch(const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    const std::string figure =
        package.paths.mix == Mix::Mixed ? "match/" : std::string(MixName(package.paths.mix)) + "/";
    Register(figure + "fcat_hit/" + n, package, HitDescription, MatchWithFcat);
    Register(figure + "yara_hit/" + n, package, HitDescription, MatchWithYara);
    Register(figure + "fcat_miss/" + n, package, MissDescription, MatchWithFcat);
    Register(figure + "yara_miss/" + n, package, MissDescription, MatchWithYara);
    // The non-ASCII figure has no YARA side; its neighbour is the ASCII miss of the same package.
    if (package.paths.mix == Mix::Mixed)
        Register(figure + "fcat_miss_nonascii/" + n, package, NonAsciiMissDescription,
                 MatchWithFcat);
}

void RegisterMatchVariants(const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    Quick(benchmark::RegisterBenchmark(("cache/hit/" + n).c_str(), [&package](auto& state) {
              MatchCachedRecord(state, package);
          })->Unit(benchmark::kMicrosecond));
    auto cycles = std::make_shared<std::vector<DescriptionCycle>>();
    // Thread 0 gets variants 1000 to 1063, thread 7 gets 1448 to 1511. The ranges neither overlap
    // one another nor touch the variants 0 to 63 of the other match benchmarks, so no thread finds
    // its answer cached by another's record.
    for (std::uint32_t thread = 0; thread < kMaxThreads; ++thread)
        cycles->emplace_back(HitDescription, 1000 + thread * kDistinctRecords);
    // Wall-clock time is used because the figure is about throughput of threads working side by
    // side. The vector is complete before registration and is not resized later, so the threads
    // can index it without a lock.
    Quick(benchmark::RegisterBenchmark(
              ("threads/fcat/" + n).c_str(),
              [&package, cycles](auto& state) { MatchFromThreads(state, package, *cycles); })
              ->Unit(benchmark::kMicrosecond)
              ->UseRealTime()
              ->Threads(1)
              ->Threads(2)
              ->Threads(4)
              ->Threads(static_cast<int>(kMaxThreads)));
}

}  // namespace fc::bench
