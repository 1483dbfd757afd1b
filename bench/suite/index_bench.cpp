/*
 * Measures what building the exact-value index adds to decoding a cache file, and records the
 * sizes of both. The file is read once and its bytes are shared by the two benchmarks, so no disk
 * access is timed. One side decodes and indexes, the other decodes alone; the difference between
 * them is the cost of the index.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/image/category_image.h"
#include "engine/index/exact_value_index.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// The image of the cache file decoded from bytes in memory, with or without its index.
void BuildImage(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool withIndex) {
    // Image and index are created and destroyed within each iteration, so freeing them is timed
    // too. The index goes out of scope before the image it was built from.
    for (auto _ : state) {
        const image::CategoryImage image = image::DecodeCategoryImage(bytes, nullptr);
        if (withIndex) {
            const index::ExactValueIndex built = index::ExactValueIndex::Build(image);
            benchmark::DoNotOptimize(built.KeyCount());
        }
        benchmark::DoNotOptimize(image.Rules().data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

void RegisterIndexBuild(const PreparedPackage& package) {
    // Shared ownership, because the lambdas below run long after this function has returned.
    auto bytes =
        std::make_shared<const std::vector<std::uint8_t>>(ReadFileBytes(package.paths.cacheFile));
    {
        // One untimed decode and build for the size figures; the block frees both before anything
        // is registered.
        const image::CategoryImage image = image::DecodeCategoryImage(*bytes, nullptr);
        const index::ExactValueIndex built = index::ExactValueIndex::Build(image);
        // The directory name depends on the mix as well as the size, which keeps the context keys
        // of two mixes of one size apart.
        const std::string prefix =
            PackageDirectoryName(package.paths.categoryCount, package.paths.mix) + ".";
        benchmark::AddCustomContext(prefix + "image_bytes", std::to_string(image.UsedBytes()));
        benchmark::AddCustomContext(prefix + "index_bytes", std::to_string(built.UsedBytes()));
        benchmark::AddCustomContext(prefix + "always_rules", std::to_string(built.Always().size()));
        benchmark::AddCustomContext(prefix + "rules", std::to_string(image.Rules().size()));
    }
    const std::string figure = std::string("index_build_") + MixName(package.paths.mix);
    const std::string n = std::to_string(package.paths.categoryCount);
    for (const bool withIndex : {true, false}) {
        Slow(benchmark::RegisterBenchmark(
                 (figure + (withIndex ? "/fcat/" : "/plain/") + n).c_str(),
                 [bytes, withIndex](auto& state) { BuildImage(state, *bytes, withIndex); })
                 ->Unit(benchmark::kMillisecond),
             package.paths.categoryCount);
    }
}

}  // namespace fc::bench
