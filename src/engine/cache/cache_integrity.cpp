#include "engine/cache/cache_integrity.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "oqa/exception.h"
#include "oqa/trace.h"
#include "platform/mapping_fault_guard.h"

namespace fc::detail {

namespace {

struct FreeHashState {
    void operator()(XXH3_state_t* state) const noexcept { XXH3_freeState(state); }
};
using HashState = std::unique_ptr<XXH3_state_t, FreeHashState>;

void PutUInt32(std::uint8_t* out, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutUInt64(std::uint8_t* out, std::uint64_t value) noexcept {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const std::uint8_t* in, int size) noexcept {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Hashes [0, length) one unit at a time: the window of the storage never holds more, and
// every byte leaves the mapping through the guarded copy.
std::uint64_t ChecksumOfStorage(storage::MemoryMappedStorage& storage, std::uint32_t length) {
    const HashState state(XXH3_createState());
    if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR)
        throw std::bad_alloc();
    const std::uint32_t unit = storage.Unit();
    std::vector<std::uint8_t> buffer(std::min(unit, length));
    for (std::uint32_t offset = 0; offset < length;) {
        const std::uint64_t unitEnd = std::uint64_t{offset} - offset % unit + unit;
        const auto size =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(length, unitEnd) - offset);
        storage::CopyFromMappedMemory(buffer.data(), storage.GetPointer(offset, size), size);
        XXH3_64bits_update(state.get(), buffer.data(), size);
        offset += size;
    }
    return XXH3_64bits_digest(state.get());
}

[[noreturn]] void Refuse(oqa::ITracer* tracer, const std::string& what) {
    const std::string message = "Cache file is corrupted: " + what;
    oqa::TraceRecord(tracer, oqa::trace_level::Error) << message;
    OQA_THROW(oqa::ResultCodeException, message, oqa::eBasesCorrupted);
}

}  // namespace

std::uint64_t CacheChecksum(std::span<const std::uint8_t> data) noexcept {
    return XXH3_64bits(data.data(), data.size());
}

std::array<std::uint8_t, kCacheTrailerSize> EncodeCacheTrailer(
    const CacheTrailer& trailer) noexcept {
    std::array<std::uint8_t, kCacheTrailerSize> bytes{};
    PutUInt32(bytes.data(), kCacheTrailerMagic);
    PutUInt32(bytes.data() + 4, trailer.length);
    PutUInt64(bytes.data() + 8, trailer.checksum);
    return bytes;
}

std::optional<CacheTrailer> DecodeCacheTrailer(
    std::span<const std::uint8_t, kCacheTrailerSize> bytes) noexcept {
    if (GetLittleEndian(bytes.data(), 4) != kCacheTrailerMagic)
        return std::nullopt;
    return CacheTrailer{static_cast<std::uint32_t>(GetLittleEndian(bytes.data() + 4, 4)),
                        GetLittleEndian(bytes.data() + 8, 8)};
}

void SealCacheFile(storage::MemoryMappedStorage& storage, std::uint32_t length) {
    const CacheTrailer trailer{length, ChecksumOfStorage(storage, length)};
    const auto bytes = EncodeCacheTrailer(trailer);
    storage::MemoryData cursor(storage, length);
    if (storage.FileSize() < std::uint64_t{length} + kCacheTrailerSize)
        cursor.WriteBytes(bytes);  // grows the file; the copy at `length` is padding
    cursor.SetPosition(static_cast<std::uint32_t>(storage.FileSize() - kCacheTrailerSize));
    cursor.WriteBytes(bytes);
}

CacheIntegrity VerifyCacheFile(storage::MemoryMappedStorage& storage, oqa::ITracer* tracer) {
    const std::uint64_t fileSize = storage.FileSize();
    if (fileSize < kCacheTrailerSize)
        return CacheIntegrity::Unsealed;
    const auto trailerOffset = static_cast<std::uint32_t>(fileSize - kCacheTrailerSize);
    std::array<std::uint8_t, kCacheTrailerSize> bytes{};
    storage::CopyFromMappedMemory(
        bytes.data(), storage.GetPointer(trailerOffset, kCacheTrailerSize), bytes.size());
    const std::optional<CacheTrailer> trailer = DecodeCacheTrailer(bytes);
    if (!trailer)
        return CacheIntegrity::Unsealed;
    if (trailer->length > trailerOffset)
        Refuse(tracer, "the integrity trailer covers " + std::to_string(trailer->length) +
                           " bytes, more than the file holds before it");
    if (ChecksumOfStorage(storage, trailer->length) != trailer->checksum)
        Refuse(tracer, "the data does not match its checksum");
    return CacheIntegrity::Verified;
}

}  // namespace fc::detail
