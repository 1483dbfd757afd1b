#pragma once
// The cache file's integrity trailer: proof that the bytes the reader is about to trust are
// the bytes the writer wrote.
//
// What it holds: 16 bytes, little-endian, in the last 16 bytes of the file:
//   u32 magic 0x31544346 ("FCT1"), u32 length L of the written data (header and category
//   list), u64 XXH3-64 of the file's bytes [0, L).
// The trailer stands beyond the written data, where the format keeps only padding (zero
// bytes of the last growth unit or the tail of an older, longer file) that a reader of the
// format never reads; a file grows by a unit when its padding is too short for it. Its
// place depends on the file's size alone, never on the data it guards, so no change to the
// data can move it.
//
// Data flow: the writer builds the data in memory and copies it into the file, hashing each
// run of it as it goes in, then SealCacheFile writes the trailer. The reader copies the whole
// file out of the mapping and VerifyCacheFile checks those bytes before one record is
// decoded.
//
// What it must never do: refuse a file without the trailer (written by another writer of
// the format: it is read as before), or accept a file whose trailer is present and does
// not match its data (refused with a level-300 trace and 0x80000069 "Bases corrupted").
//
// XXH3-64: every restore hashes the whole of the data, so the hash must cost far less than
// decoding it; XXH3 runs at memory speed, has a fixed, documented output since xxHash 0.8,
// and its 64 bits leave a damaged file about one chance in 2^64 of passing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "oqa/tracer.h"

namespace fc::storage {
class MemoryMappedStorage;
}

namespace fc::detail {

inline constexpr std::uint32_t kCacheTrailerMagic = 0x31544346;
inline constexpr std::uint32_t kCacheTrailerSize = 16;

struct CacheTrailer {
    std::uint32_t length = 0;    // bytes of written data covered
    std::uint64_t checksum = 0;  // XXH3-64 of them
};

// The checksum of the trailer over `data`.
std::uint64_t CacheChecksum(std::span<const std::uint8_t> data) noexcept;

// The same checksum over data that comes piece by piece, in order.
class CacheChecksumStream {
public:
    CacheChecksumStream();
    ~CacheChecksumStream();
    CacheChecksumStream(const CacheChecksumStream&) = delete;
    CacheChecksumStream& operator=(const CacheChecksumStream&) = delete;

    void Add(const void* data, std::size_t size) noexcept;
    // The checksum of everything added so far.
    std::uint64_t Checksum() const noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::array<std::uint8_t, kCacheTrailerSize> EncodeCacheTrailer(
    const CacheTrailer& trailer) noexcept;
// nullopt when the bytes do not start with the magic (no trailer).
std::optional<CacheTrailer> DecodeCacheTrailer(
    std::span<const std::uint8_t, kCacheTrailerSize> bytes) noexcept;

// Writes the trailer for `data`, already written at the start of a writable `storage`, at
// the end of the file, growing the file by a unit when the padding after the data is
// shorter than the trailer. Failures of the storage throw as its writes do.
void SealCacheFile(storage::MemoryMappedStorage& storage, std::span<const std::uint8_t> data);
// The same for `length` bytes of data whose checksum is known.
void SealCacheFile(storage::MemoryMappedStorage& storage, std::uint32_t length,
                   std::uint64_t checksum);

enum class CacheIntegrity {
    Unsealed,  // no trailer: a file of another writer
    Verified,  // the trailer matches the data it covers
};

// Checks the bytes of a whole cache file against its trailer. A trailer that does not
// match (a length beyond the trailer itself, or another checksum) traces "Cache file is
// corrupted: ..." at level 300 through `tracer` (may be null) and throws
// oqa::ResultCodeException 0x80000069.
CacheIntegrity VerifyCacheFile(std::span<const std::uint8_t> file, oqa::ITracer* tracer);

}  // namespace fc::detail
