#pragma once
// Limits of the reference host, each bounding what outside input can make it spend.

#include <cstddef>
#include <cstdint>

namespace fc::host {

// Largest trace record a tracer buffer may grow to. A record longer than this ends with the
// out-of-memory text instead of taking more memory.
inline constexpr std::uint32_t kMaxTraceRecordBytes = 1u << 20;

// Most fields a serialized record may carry (the descriptor of a persisted state has a
// handful); the count field of the encoding is 16 bits wide.
inline constexpr std::uint32_t kMaxSerializedFields = 256;
// Longest field name in the encoding (its length is one byte).
inline constexpr std::size_t kMaxSerializedFieldName = 255;

// Bytes read from a packed file per refill of the decompressor's input.
inline constexpr std::size_t kXmsInputChunkBytes = 64 * 1024;
// Bytes decoded per step when a seek skips forward through unpacked content.
inline constexpr std::size_t kXmsSkipChunkBytes = 64 * 1024;
// Largest zstd window (as a power of two) an unpacking stream accepts: 32 MiB of window
// memory per open packed file, far above what packages need (a window never exceeds the
// content size) and well below what a hostile frame header could ask for.
inline constexpr int kXmsMaxWindowLog = 25;
// Compression level of the packer: packages are packed once and read often.
inline constexpr int kXmsCompressionLevel = 19;

// Largest piece handed to the XML parser library in one call (its length is an int).
inline constexpr std::size_t kXmlMaxPieceBytes = std::size_t{1} << 30;
// Expat's protection against entity expansion (billion laughs) and allocation
// amplification: at most this many output bytes per input byte, checked once a document
// has expanded past the activation threshold. These are the library's own defaults, set
// explicitly so that no build can run without them.
inline constexpr float kXmlMaxAmplification = 100.0f;
inline constexpr unsigned long long kXmlAmplificationThreshold = 8ull * 1024 * 1024;
inline constexpr unsigned long long kXmlAllocationThreshold = 64ull * 1024 * 1024;

}  // namespace fc::host
