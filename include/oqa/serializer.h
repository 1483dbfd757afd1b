#pragma once
// Descriptor-driven serialization of plain records. A descriptor names each field, its
// kind and its byte offset in the record; the host encodes and decodes by it. Records
// hold their fields as the standard types named by FieldKind.
//
// Threads: the module may encode and decode from several threads at once; an
// implementation must be thread-safe.

#include <cstddef>
#include <cstdint>

#include "oqa/allocator.h"
#include "oqa/object.h"

namespace oqa {

enum class FieldKind : std::uint32_t {
    UInt32 = 1,      // std::uint32_t
    UInt64 = 2,      // std::uint64_t
    WideString = 3,  // std::u16string
    ByteArray = 4,   // std::vector<std::uint8_t>
};

struct FieldDescriptor {
    const char* name;
    FieldKind kind;
    std::size_t offset;
};

struct RecordDescriptor {
    std::uint32_t typeId;
    std::uint32_t version;
    const FieldDescriptor* fields;
    std::uint32_t fieldCount;
};

struct ISerializer : IObject {
    static constexpr InterfaceId Id = 0x239FC1DB;
    // Size of the encoding of the record, in bytes.
    virtual result_t GetSerializedSize(const void* object, const RecordDescriptor* descriptor,
                                       std::uint32_t* size) noexcept = 0;  // slot 3
    // Encodes the record into a buffer taken from `allocator`; the caller frees it there.
    // On failure *buffer and *size are left unwritten.
    virtual result_t Serialize(const void* object, const RecordDescriptor* descriptor,
                               IAllocator* allocator, std::uint8_t** buffer,
                               std::uint32_t* size) noexcept = 0;  // slot 4
    // Encodes into a caller's buffer of `capacity` bytes; *size receives the length used.
    virtual result_t SerializeTo(const void* object, const RecordDescriptor* descriptor,
                                 std::uint8_t* buffer, std::uint32_t capacity,
                                 std::uint32_t* size) noexcept = 0;  // slot 5
    // Fills the record from `data`. Every read is bounds-checked: a truncated, oversized,
    // mistyped or garbage buffer gives a failure code and leaves the record unspecified.
    virtual result_t Deserialize(const std::uint8_t* data, std::uint32_t size, void* object,
                                 const RecordDescriptor* descriptor) noexcept = 0;  // slot 6

protected:
    ~ISerializer() = default;
};

}  // namespace oqa
