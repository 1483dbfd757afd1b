// The cost of the cache file's integrity check: VerifyCacheFile over a sealed file of the
// size of a 100k-category cache, against its anchor, the same reads through the mapping's
// guarded copies without hashing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cache/cache_integrity.h"
#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "platform/file.h"
#include "platform/mapping_fault_guard.h"

namespace {

constexpr std::uint32_t kDataBytes = 48u << 20;
constexpr std::uint32_t kViewSize = 1u << 20;

struct SealedFile {
    std::filesystem::path path;
    std::uint32_t length = 0;
};

SealedFile MakeSealedFile() {
    SealedFile file{std::filesystem::temp_directory_path() / "fcat-integrity-bench.cache"};
    std::filesystem::remove(file.path);
    fc::storage::MemoryMappedStorage storage(
        std::make_shared<fc::storage::File>(
            fc::storage::File::OpenForWriting(file.path.u16string())),
        0, false);
    fc::storage::MemoryData cursor(storage);
    std::mt19937 random(1);
    std::vector<std::uint8_t> chunk(1 << 16);
    for (std::uint8_t& byte : chunk)
        byte = static_cast<std::uint8_t>(random());
    for (std::uint32_t i = 0; i < kDataBytes / chunk.size(); ++i)
        cursor.WriteBytes(chunk);
    file.length = cursor.Position();
    fc::detail::SealCacheFile(storage, file.length);
    storage.Flush();
    return file;
}

fc::storage::MemoryMappedStorage OpenForReading(const SealedFile& file) {
    return fc::storage::MemoryMappedStorage(
        std::make_shared<fc::storage::File>(
            fc::storage::File::OpenForReading(file.path.u16string())),
        kViewSize, true);
}

void Verify(benchmark::State& state, const SealedFile& file) {
    auto storage = OpenForReading(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(fc::detail::VerifyCacheFile(storage, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.length);
}

void CopyAnchor(benchmark::State& state, const SealedFile& file) {
    auto storage = OpenForReading(file);
    std::vector<std::uint8_t> buffer(storage.Unit());
    for (auto _ : state) {
        for (std::uint32_t offset = 0; offset < file.length; offset += storage.Unit()) {
            const std::uint32_t size = std::min(storage.Unit(), file.length - offset);
            fc::storage::CopyFromMappedMemory(buffer.data(), storage.GetPointer(offset, size),
                                              size);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.length);
}

double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const SealedFile file = MakeSealedFile();
    for (auto* family :
         {benchmark::RegisterBenchmark("integrity/verify/48MiB",
                                       [&](auto& state) { Verify(state, file); }),
          benchmark::RegisterBenchmark("integrity/copy-anchor/48MiB",
                                       [&](auto& state) { CopyAnchor(state, file); })})
        family->Unit(benchmark::kMillisecond)->Repetitions(10)->ComputeStatistics("min", Fastest);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove(file.path);
    return 0;
}
