#pragma once
// Descriptor-driven serializer of plain records. The encoding is self-describing and
// versioned; all integers little-endian:
//
//   magic "FCSR" | total length u32 | format u16 (1) | type id u32 | record version u32 |
//   field count u16 | per field: name length u8, name, kind u8, payload length u32,
//   payload | CRC-32 u32 of everything before it
//
// Payloads: UInt32 4 bytes, UInt64 8 bytes, WideString UTF-16LE code units, ByteArray the
// bytes. Decoding accepts only a buffer of exactly the descriptor's type id, version and
// fields (names and kinds, in order) and checks every length against the bytes that are
// there, so a truncated, oversized, mistyped or corrupted buffer is a failure code, never
// an over-read. Stateless and thread-safe.

#include "framework/object_model.h"
#include "oqa/serializer.h"

namespace fc::host {

class Serializer final : public oqa::Object<Serializer, oqa::ISerializer> {
public:
    oqa::result_t GetSerializedSize(const void* object, const oqa::RecordDescriptor* descriptor,
                                    std::uint32_t* size) noexcept override;
    // Null allocator: 0x80000046. Allocation failure: 0x80000041.
    oqa::result_t Serialize(const void* object, const oqa::RecordDescriptor* descriptor,
                            oqa::IAllocator* allocator, std::uint8_t** buffer,
                            std::uint32_t* size) noexcept override;
    // A capacity below the encoding's size gives 0x80000044 ("Buffer too small") with the
    // needed size in *size and nothing written.
    oqa::result_t SerializeTo(const void* object, const oqa::RecordDescriptor* descriptor,
                              std::uint8_t* buffer, std::uint32_t capacity,
                              std::uint32_t* size) noexcept override;
    // Failure codes: 0x8000005C "Invalid size" (truncated, oversized, a length that does
    // not fit), 0x8000005A "Invalid signature" (not this encoding, checksum mismatch),
    // 0x8000005B "Invalid version" (format or record version), 0x8000005D "Invalid type"
    // (another type id, field count, name or kind). On failure the record is unchanged.
    oqa::result_t Deserialize(const std::uint8_t* data, std::uint32_t size, void* object,
                              const oqa::RecordDescriptor* descriptor) noexcept override;
};

}  // namespace fc::host
