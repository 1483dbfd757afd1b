/*
 * Turns a record into a flat, checksummed byte encoding and back, guided by a descriptor that
 * gives each field's name, kind and offset. Writing measures the record first and then encodes
 * into a buffer of at least that size, so the two passes must agree on every byte. Reading checks
 * the frame, the header and each field against the descriptor, and keeps the decoded values aside
 * until all have passed. A failed read therefore leaves the record as it was. No state is kept
 * between calls.
 */
#include "host/serializer.h"

#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/errors.h"
#include "host/crc32.h"
#include "host/limits.h"

namespace fc::host {
namespace {

constexpr std::uint8_t kMagic[4] = {'F', 'C', 'S', 'R'};
// Version of the encoding itself, separate from the record version in the descriptor. Decode
// accepts only an equal value, so changing it makes existing encodings unreadable.
constexpr std::uint16_t kFormatVersion = 1;
// magic, total length, format, type id, record version, field count.
constexpr std::size_t kHeaderBytes = 4 + 4 + 2 + 4 + 4 + 2;
// A CRC-32 of all the bytes before it, stored last.
constexpr std::size_t kChecksumBytes = 4;
// name length, kind, payload length (the name and the payload come on top).
constexpr std::size_t kFieldOverheadBytes = 1 + 1 + 4;

using FieldValue =
    std::variant<std::uint32_t, std::uint64_t, std::u16string, std::vector<std::uint8_t>>;

// The enum can hold a value that is none of its enumerators. Refusing those here means the later
// switches on kind need no error path when writing.
bool IsValidKind(oqa::FieldKind kind) noexcept {
    switch (kind) {
        case oqa::FieldKind::UInt32:
        case oqa::FieldKind::UInt64:
        case oqa::FieldKind::WideString:
        case oqa::FieldKind::ByteArray:
            return true;
    }
    return false;
}

// Runs before any other use of the descriptor. Its limits are what make the narrowing casts in
// Encode lossless: a count up to 256 fits 16 bits and a name length up to 255 fits one byte. Zero
// fields with a null array is valid. Offsets are not checked and remain the caller's duty.
bool IsValidDescriptor(const oqa::RecordDescriptor* descriptor) noexcept {
    if (!descriptor || descriptor->fieldCount > kMaxSerializedFields)
        return false;
    if (descriptor->fieldCount > 0 && !descriptor->fields)
        return false;
    for (std::uint32_t i = 0; i < descriptor->fieldCount; ++i) {
        const oqa::FieldDescriptor& field = descriptor->fields[i];
        if (!field.name || std::strlen(field.name) > kMaxSerializedFieldName)
            return false;
        if (!IsValidKind(field.kind))
            return false;
    }
    return true;
}

// Nothing verifies the type at the offset, so the kind must match the member exactly: WideString
// means a std::u16string and ByteArray a std::vector of bytes.
template <class T>
const T& FieldOf(const void* object, const oqa::FieldDescriptor& field) noexcept {
    return *reinterpret_cast<const T*>(static_cast<const std::uint8_t*>(object) + field.offset);
}

template <class T>
T& FieldOf(void* object, const oqa::FieldDescriptor& field) noexcept {
    return *reinterpret_cast<T*>(static_cast<std::uint8_t*>(object) + field.offset);
}

// Used for both measuring and encoding, so it must match what Encode writes for each kind. A
// three-unit string counts 6 bytes.
std::uint64_t PayloadBytes(const void* object, const oqa::FieldDescriptor& field) noexcept {
    switch (field.kind) {
        case oqa::FieldKind::UInt32:
            return 4;
        case oqa::FieldKind::UInt64:
            return 8;
        case oqa::FieldKind::WideString:
            return std::uint64_t{FieldOf<std::u16string>(object, field).size()} * 2;
        case oqa::FieldKind::ByteArray:
            return FieldOf<std::vector<std::uint8_t>>(object, field).size();
    }
    return 0;
}

// The encoding's size, or 0x8000005C when it would not fit the 32-bit length.
oqa::result_t EncodedSize(const void* object, const oqa::RecordDescriptor& descriptor,
                          std::uint32_t& size) noexcept {
    // Header and checksum make 24 bytes. One UInt32 field named "id" adds 6 of overhead, 2 of name
    // and 4 of payload, giving 36.
    std::uint64_t total = kHeaderBytes + kChecksumBytes;
    for (std::uint32_t i = 0; i < descriptor.fieldCount; ++i) {
        const oqa::FieldDescriptor& field = descriptor.fields[i];
        const std::uint64_t payload = PayloadBytes(object, field);
        // Each payload has a 32-bit length of its own. With at most 256 such payloads, the 64-bit
        // total cannot wrap before the check after the loop.
        if (payload > std::numeric_limits<std::uint32_t>::max())
            return oqa::eInvalidSize;
        total += kFieldOverheadBytes + std::strlen(field.name) + payload;
    }
    if (total > std::numeric_limits<std::uint32_t>::max())
        return oqa::eInvalidSize;
    size = static_cast<std::uint32_t>(total);
    return oqa::sOk;
}

// Appends to a raw buffer without bounds checks; the caller must have sized it with EncodedSize.
class ByteWriter {
public:
    explicit ByteWriter(std::uint8_t* out) noexcept : m_out(out) {}

    void Bytes(const void* data, std::size_t size) noexcept {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size)
            std::memcpy(m_out + m_pos, data, size);
        m_pos += size;
    }
    void U8(std::uint8_t value) noexcept { m_out[m_pos++] = value; }
    void U16(std::uint16_t value) noexcept { LittleEndian(value, 2); }
    void U32(std::uint32_t value) noexcept { LittleEndian(value, 4); }
    void U64(std::uint64_t value) noexcept { LittleEndian(value, 8); }
    std::size_t Position() const noexcept { return m_pos; }

private:
    // Shifting instead of copying memory fixes the byte order on every platform: U16(0x1234)
    // writes 0x34, then 0x12.
    void LittleEndian(std::uint64_t value, int bytes) noexcept {
        for (int i = 0; i < bytes; ++i)
            m_out[m_pos++] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::uint8_t* m_out;
    std::size_t m_pos = 0;
};

// `out` holds exactly EncodedSize bytes.
void Encode(const void* object, const oqa::RecordDescriptor& descriptor, std::uint8_t* out,
            std::uint32_t size) noexcept {
    ByteWriter writer(out);
    writer.Bytes(kMagic, sizeof kMagic);
    writer.U32(size);
    writer.U16(kFormatVersion);
    writer.U32(descriptor.typeId);
    writer.U32(descriptor.version);
    writer.U16(static_cast<std::uint16_t>(descriptor.fieldCount));
    for (std::uint32_t i = 0; i < descriptor.fieldCount; ++i) {
        const oqa::FieldDescriptor& field = descriptor.fields[i];
        const std::size_t nameLength = std::strlen(field.name);
        writer.U8(static_cast<std::uint8_t>(nameLength));
        writer.Bytes(field.name, nameLength);
        writer.U8(static_cast<std::uint8_t>(field.kind));
        // EncodedSize has already refused payloads too long for this cast.
        writer.U32(static_cast<std::uint32_t>(PayloadBytes(object, field)));
        switch (field.kind) {
            case oqa::FieldKind::UInt32:
                writer.U32(FieldOf<std::uint32_t>(object, field));
                break;
            case oqa::FieldKind::UInt64:
                writer.U64(FieldOf<std::uint64_t>(object, field));
                break;
            case oqa::FieldKind::WideString:
                // Written unit by unit so that strings follow the same byte order as the numbers.
                for (const char16_t unit : FieldOf<std::u16string>(object, field))
                    writer.U16(static_cast<std::uint16_t>(unit));
                break;
            case oqa::FieldKind::ByteArray: {
                const auto& bytes = FieldOf<std::vector<std::uint8_t>>(object, field);
                writer.Bytes(bytes.data(), bytes.size());
                break;
            }
        }
    }
    // Position is read before the checksum is written, so the CRC covers everything from the
    // signature to the last payload, including the total length.
    writer.U32(Crc32({out, writer.Position()}));
}

// Reads within [begin, end) of the buffer; every read past the end fails.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) noexcept : m_data(data) {}

    // Compares with what remains instead of adding to m_pos, so a huge size cannot overflow the
    // test; m_pos never passes the end, so the subtraction cannot wrap. A failed call moves
    // nothing. The result is a view into the input, not a copy.
    bool Take(std::size_t size, std::span<const std::uint8_t>& out) noexcept {
        if (size > m_data.size() - m_pos)
            return false;
        out = m_data.subspan(m_pos, size);
        m_pos += size;
        return true;
    }
    bool U8(std::uint8_t& value) noexcept { return LittleEndian(value, 1); }
    bool U16(std::uint16_t& value) noexcept { return LittleEndian(value, 2); }
    bool U32(std::uint32_t& value) noexcept { return LittleEndian(value, 4); }
    bool U64(std::uint64_t& value) noexcept { return LittleEndian(value, 8); }
    bool AtEnd() const noexcept { return m_pos == m_data.size(); }

private:
    template <class T>
    bool LittleEndian(T& value, std::size_t bytes) noexcept {
        std::span<const std::uint8_t> raw;
        if (!Take(bytes, raw))
            return false;
        std::uint64_t result = 0;
        // Each byte is widened to 64 bits before the shift, since shifts of up to 56 would not fit
        // an int.
        for (std::size_t i = 0; i < bytes; ++i)
            result |= std::uint64_t{raw[i]} << (8 * i);
        value = static_cast<T>(result);
        return true;
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

// Converts one payload into the variant alternative that Assign later expects for the same kind.
// Fixed-size kinds need their exact length, and a string needs an even one.
oqa::result_t DecodePayload(oqa::FieldKind kind, std::span<const std::uint8_t> payload,
                            FieldValue& value) {
    ByteReader reader(payload);
    switch (kind) {
        case oqa::FieldKind::UInt32: {
            std::uint32_t number = 0;
            if (payload.size() != 4 || !reader.U32(number))
                return oqa::eInvalidSize;
            value = number;
            return oqa::sOk;
        }
        case oqa::FieldKind::UInt64: {
            std::uint64_t number = 0;
            if (payload.size() != 8 || !reader.U64(number))
                return oqa::eInvalidSize;
            value = number;
            return oqa::sOk;
        }
        case oqa::FieldKind::WideString: {
            if (payload.size() % 2 != 0)
                return oqa::eInvalidSize;
            std::u16string text(payload.size() / 2, u'\0');
            for (char16_t& unit : text) {
                std::uint16_t raw = 0;
                // Cannot run out: the text has half as many units as the payload has bytes.
                reader.U16(raw);
                unit = static_cast<char16_t>(raw);
            }
            value = std::move(text);
            return oqa::sOk;
        }
        case oqa::FieldKind::ByteArray:
            value = std::vector<std::uint8_t>(payload.begin(), payload.end());
            return oqa::sOk;
    }
    return oqa::eInvalidType;
}

// Fields must appear in descriptor order under the same names and kinds; unknown fields are not
// skipped. Truncation gives eInvalidSize, a mismatch eInvalidType.
oqa::result_t DecodeField(ByteReader& reader, const oqa::FieldDescriptor& field,
                          FieldValue& value) {
    std::uint8_t nameLength = 0;
    std::span<const std::uint8_t> name;
    if (!reader.U8(nameLength) || !reader.Take(nameLength, name))
        return oqa::eInvalidSize;
    const std::string_view expected(field.name);
    if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) != expected)
        return oqa::eInvalidType;
    std::uint8_t kind = 0;
    std::uint32_t payloadLength = 0;
    std::span<const std::uint8_t> payload;
    if (!reader.U8(kind))
        return oqa::eInvalidSize;
    if (kind != static_cast<std::uint8_t>(field.kind))
        return oqa::eInvalidType;
    // The claimed length is tested against the bytes present before DecodePayload allocates, so a
    // false length fails without taking memory.
    if (!reader.U32(payloadLength) || !reader.Take(payloadLength, payload))
        return oqa::eInvalidSize;
    return DecodePayload(field.kind, payload, value);
}

// Everything is decoded into `values` before the record is touched.
oqa::result_t Decode(std::span<const std::uint8_t> data, const oqa::RecordDescriptor& descriptor,
                     std::vector<FieldValue>& values) {
    // With at least 24 bytes present, the fixed-position reads and the subtractions below stay in
    // range.
    if (data.size() < kHeaderBytes + kChecksumBytes)
        return oqa::eInvalidSize;
    if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return oqa::eInvalidSignature;

    ByteReader header(data.subspan(sizeof kMagic));
    std::uint32_t totalLength = 0;
    header.U32(totalLength);
    // The stored length must equal the input size, so both truncated and padded input is refused.
    if (totalLength != data.size())
        return oqa::eInvalidSize;

    const auto body = data.first(data.size() - kChecksumBytes);
    std::uint32_t checksum = 0;
    ByteReader(data.last(kChecksumBytes)).U32(checksum);
    // Damaged content returns the same code as a wrong signature.
    if (Crc32(body) != checksum)
        return oqa::eInvalidSignature;

    // Starts after the signature and the length, 8 bytes in. The body excludes the checksum, so no
    // field can reach into it.
    ByteReader reader(body.subspan(sizeof kMagic + 4));
    std::uint16_t format = 0;
    std::uint32_t typeId = 0;
    std::uint32_t version = 0;
    std::uint16_t fieldCount = 0;
    if (!reader.U16(format) || !reader.U32(typeId) || !reader.U32(version) ||
        !reader.U16(fieldCount))
        return oqa::eInvalidSize;
    if (format != kFormatVersion)
        return oqa::eInvalidVersion;
    if (typeId != descriptor.typeId)
        return oqa::eInvalidType;
    if (version != descriptor.version)
        return oqa::eInvalidVersion;
    // Checked before the loop because fieldCount also indexes the descriptor's array.
    if (fieldCount != descriptor.fieldCount)
        return oqa::eInvalidType;

    values.resize(fieldCount);
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
        const oqa::result_t code = DecodeField(reader, descriptor.fields[i], values[i]);
        if (OQA_FAILED(code))
            return code;
    }
    // Bytes left after the last field are an error, even when the checksum matches.
    return reader.AtEnd() ? oqa::sOk : oqa::eInvalidSize;
}

// Cannot fail halfway: strings and vectors are moved, not copied, and std::get finds the
// alternative that DecodePayload chose from the same kind.
void Assign(void* object, const oqa::FieldDescriptor& field, FieldValue&& value) noexcept {
    switch (field.kind) {
        case oqa::FieldKind::UInt32:
            FieldOf<std::uint32_t>(object, field) = std::get<std::uint32_t>(value);
            break;
        case oqa::FieldKind::UInt64:
            FieldOf<std::uint64_t>(object, field) = std::get<std::uint64_t>(value);
            break;
        case oqa::FieldKind::WideString:
            FieldOf<std::u16string>(object, field) = std::move(std::get<std::u16string>(value));
            break;
        case oqa::FieldKind::ByteArray:
            FieldOf<std::vector<std::uint8_t>>(object, field) =
                std::move(std::get<std::vector<std::uint8_t>>(value));
            break;
    }
}

}  // namespace

oqa::result_t Serializer::GetSerializedSize(const void* object,
                                            const oqa::RecordDescriptor* descriptor,
                                            std::uint32_t* size) noexcept try {
    if (!object || !size || !IsValidDescriptor(descriptor))
        return oqa::eInvalidArgument;
    return EncodedSize(object, *descriptor, *size);
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t Serializer::Serialize(const void* object, const oqa::RecordDescriptor* descriptor,
                                    oqa::IAllocator* allocator, std::uint8_t** buffer,
                                    std::uint32_t* size) noexcept try {
    if (!object || !allocator || !buffer || !size || !IsValidDescriptor(descriptor))
        return oqa::eInvalidArgument;
    std::uint32_t needed = 0;
    const oqa::result_t code = EncodedSize(object, *descriptor, needed);
    if (OQA_FAILED(code))
        return code;
    // The caller receives this block and must release it through the same allocator. Nothing after
    // this point can fail, so the block is not lost on an error path.
    auto* out = static_cast<std::uint8_t*>(allocator->Allocate(needed));
    if (!out)
        return oqa::eOutOfMemory;
    Encode(object, *descriptor, out, needed);
    *buffer = out;
    *size = needed;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t Serializer::SerializeTo(const void* object, const oqa::RecordDescriptor* descriptor,
                                      std::uint8_t* buffer, std::uint32_t capacity,
                                      std::uint32_t* size) noexcept try {
    // A null buffer with zero capacity is a valid way to ask for the size: it sets *size and
    // returns eBufferTooSmall, since an encoding takes at least 24 bytes.
    if (!object || !size || (!buffer && capacity > 0) || !IsValidDescriptor(descriptor))
        return oqa::eInvalidArgument;
    std::uint32_t needed = 0;
    const oqa::result_t code = EncodedSize(object, *descriptor, needed);
    if (OQA_FAILED(code))
        return code;
    *size = needed;
    // *size is already set here, so the caller can retry with a large enough buffer.
    if (capacity < needed)
        return oqa::eBufferTooSmall;
    Encode(object, *descriptor, buffer, needed);
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t Serializer::Deserialize(const std::uint8_t* data, std::uint32_t size, void* object,
                                      const oqa::RecordDescriptor* descriptor) noexcept try {
    // Null data with size zero passes this test and is then refused by Decode as too short.
    if ((!data && size > 0) || !object || !IsValidDescriptor(descriptor))
        return oqa::eInvalidArgument;
    std::vector<FieldValue> values;
    const oqa::result_t code = Decode({data, size}, *descriptor, values);
    if (OQA_FAILED(code))
        return code;
    // Reached only after the whole input was accepted; values holds one entry per descriptor
    // field, in the same order.
    for (std::uint32_t i = 0; i < descriptor->fieldCount; ++i)
        Assign(object, descriptor->fields[i], std::move(values[i]));
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host
