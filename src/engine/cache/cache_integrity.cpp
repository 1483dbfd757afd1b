/*
 * Computes, writes and checks the trailer that ties a cache file to its data. On the writing side
 * a checksum, taken in one call or through CacheChecksumStream, goes with the data length into
 * SealCacheFile, which encodes both at the end of the file. On the reading side VerifyCacheFile
 * decodes those last bytes and hashes the covered range again. The data must be in place before
 * sealing, since the trailer's position comes from the file size at that moment.
 */
#include "engine/cache/cache_integrity.h"

#include <xxhash.h>

#include <string>

#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "framework/check.h"
#include "framework/exception.h"
#include "framework/trace.h"

namespace fc::detail {

namespace {

void PutUInt32(std::uint8_t* out, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutUInt64(std::uint8_t* out, std::uint64_t value) noexcept {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Goes from the last byte down, so in[0] ends up lowest: 10 01 00 00 (hex) gives 0x110 = 272. The
// size may be at most 8, or the first bytes read are shifted out.
std::uint64_t GetLittleEndian(const std::uint8_t* in, int size) noexcept {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

[[noreturn]] void Refuse(oqa::ITracer* tracer, const std::string& what) {
    const std::string message = "Cache file is corrupted: " + what;
    oqa::TraceRecord(tracer, oqa::trace_level::Error) << message;
    OQA_THROW_CODE_MSG(oqa::eBasesCorrupted, message);
}

}  // namespace

std::uint64_t CacheChecksum(std::span<const std::uint8_t> data) noexcept {
    return XXH3_64bits(data.data(), data.size());
}

// Owns the xxHash state; a copy would free the same pointer twice, hence the deleted copy
// operations.
struct CacheChecksumStream::State {
    State() : state(XXH3_createState()) {
        if (!state)
            OQA_THROW_CODE(oqa::eOutOfMemory);
        XXH3_64bits_reset(state);
    }
    ~State() { XXH3_freeState(state); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    XXH3_state_t* state;
};

CacheChecksumStream::CacheChecksumStream() : m_state(std::make_unique<State>()) {}

CacheChecksumStream::~CacheChecksumStream() = default;

// How the data is cut into pieces does not affect the result, but their order does.
void CacheChecksumStream::Add(const void* data, std::size_t size) noexcept {
    XXH3_64bits_update(m_state->state, data, size);
}

std::uint64_t CacheChecksumStream::Checksum() const noexcept {
    return XXH3_64bits_digest(m_state->state);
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

void SealCacheFile(storage::MemoryMappedStorage& storage, std::span<const std::uint8_t> data) {
    SealCacheFile(storage, static_cast<std::uint32_t>(data.size()), CacheChecksum(data));
}

void SealCacheFile(storage::MemoryMappedStorage& storage, std::uint32_t length,
                   std::uint64_t checksum) {
    const auto bytes = EncodeCacheTrailer({length, checksum});
    storage::MemoryData cursor(storage, length);
    // The sum is taken in 64 bits so that a length near 2^32 cannot wrap. For 65530 bytes of data
    // in a file of 65536, 65546 are needed, so the file has to grow first.
    if (storage.FileSize() < std::uint64_t{length} + kCacheTrailerSize)
        cursor.WriteBytes(bytes);  // grows the file; the copy at `length` is padding
    // The size is asked for again because the write above may have changed it.
    cursor.SetPosition(static_cast<std::uint32_t>(storage.FileSize() - kCacheTrailerSize));
    cursor.WriteBytes(bytes);
}

CacheIntegrity VerifyCacheFile(std::span<const std::uint8_t> file, oqa::ITracer* tracer) {
    // Also keeps the subtraction below from wrapping around.
    if (file.size() < kCacheTrailerSize)
        return CacheIntegrity::Unsealed;
    const std::size_t trailerOffset = file.size() - kCacheTrailerSize;
    const std::optional<CacheTrailer> trailer =
        DecodeCacheTrailer(file.subspan(trailerOffset).first<kCacheTrailerSize>());
    if (!trailer)
        return CacheIntegrity::Unsealed;
    // Must precede the hashing, as first() may not be asked for more bytes than the span has. In a
    // 64-byte file the trailer starts at 48: a length of 48 is accepted, 49 is refused.
    if (trailer->length > trailerOffset)
        Refuse(tracer, "the integrity trailer covers " + std::to_string(trailer->length) +
                           " bytes, more than the file holds before it");
    if (CacheChecksum(file.first(trailer->length)) != trailer->checksum)
        Refuse(tracer, "the data does not match its checksum");
    return CacheIntegrity::Verified;
}

}  // namespace fc::detail
