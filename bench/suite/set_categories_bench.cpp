#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// Both sides are timed in their steady state: a categorizer that already holds the package
// rewrites its cache file in place, and the anchor rewrites a file that already has the
// data's size. (A first write into a new file is timed once per package as the first
// SetCategories; the repetitions of one benchmark run are few at 100k, so a new file in each
// would weigh far more on fcat's mean than on the anchor's many short iterations.)
void SetWithFcat(benchmark::State& state, BenchHost& host, const PreparedPackage& package) {
    const std::filesystem::path cache = package.paths.directory / "set-categories.cache";
    std::filesystem::remove(cache);
    const oqa::Ptr<IFileCategorizer5> categorizer = host.NewCategorizer(cache);
    Check(categorizer->SetCategories(MakeCategoryList(package.categories).Get()), "SetCategories");
    for (auto _ : state) {
        const oqa::Ptr<oqa::IEnumerator> categories = MakeCategoryList(package.categories);
        Check(categorizer->SetCategories(categories.Get()), "SetCategories");
    }
    const auto bytes = std::filesystem::file_size(cache);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The floor under any cache writer: the cache file's bytes copied into a writable shared
// mapping of a file of that size and written back with msync (once untimed, as fcat's side).
void WriteThroughMapping(benchmark::State& state, const PreparedPackage& package) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(package.paths.cacheFile);
    const std::filesystem::path file = package.paths.directory / "mmap-anchor.bin";
    const auto writeOnce = [&] {
        const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0 || ::ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0)
            throw std::runtime_error("cannot create " + file.string());
        void* view =
            ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (view == MAP_FAILED)
            throw std::runtime_error("cannot map " + file.string());
        std::memcpy(view, bytes.data(), bytes.size());
        if (::msync(view, bytes.size(), MS_SYNC) != 0)
            throw std::runtime_error("msync failed on " + file.string());
        ::munmap(view, bytes.size());
        ::close(descriptor);
    };
    writeOnce();
    for (auto _ : state)
        writeOnce();
    std::filesystem::remove(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

void RegisterSetCategories(BenchHost& host, const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    Slow(benchmark::RegisterBenchmark(
             ("set_categories/fcat/" + n).c_str(),
             [&host, &package](auto& state) { SetWithFcat(state, host, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
    Slow(benchmark::RegisterBenchmark(
             ("set_categories/mmap/" + n).c_str(),
             [&package](auto& state) { WriteThroughMapping(state, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
}

}  // namespace fc::bench
