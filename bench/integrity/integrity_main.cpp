// The cost of the cache file's integrity check: VerifyCacheFile over the bytes of a sealed
// file of the size of a 100k-category cache (the reader holds them in memory before it
// decodes), against its anchor, one memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "engine/cache/cache_integrity.h"
#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "platform/file.h"

namespace {

constexpr std::uint32_t kDataBytes = 48u << 20;

// The whole file, as the reader copies it out of the mapping.
std::vector<std::uint8_t> MakeSealedFile() {
    const auto path = std::filesystem::temp_directory_path() / "fcat-integrity-bench.cache";
    std::filesystem::remove(path);
    std::vector<std::uint8_t> data(kDataBytes);
    std::mt19937 random(1);
    for (std::uint8_t& byte : data)
        byte = static_cast<std::uint8_t>(random());
    {
        fc::storage::MemoryMappedStorage storage(
            std::make_shared<fc::storage::File>(
                fc::storage::File::OpenForWriting(path.u16string())),
            0, false);
        fc::storage::MemoryData cursor(storage);
        cursor.WriteBytes(data);
        fc::detail::SealCacheFile(storage, data);
        storage.Flush();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return file;
}

void Verify(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fc::detail::VerifyCacheFile(file, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void CopyAnchor(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::uint8_t> file = MakeSealedFile();
    for (auto* family :
         {benchmark::RegisterBenchmark("integrity/verify/48MiB",
                                       [&](auto& state) { Verify(state, file); }),
          benchmark::RegisterBenchmark("integrity/memcpy-anchor/48MiB",
                                       [&](auto& state) { CopyAnchor(state, file); })})
        family->Unit(benchmark::kMillisecond)->Repetitions(10)->ComputeStatistics("min", Fastest);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
