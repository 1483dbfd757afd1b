/*
 * Turns records into bytes and back and checks that damaged input is refused. A record is reached
 * through a descriptor that lists its fields by name, kind and offset, so the serializer needs no
 * knowledge of the type. Encoded buffers come from the allocator and go back to it. The tests that
 * tamper start from a valid buffer, change it, correct the length if the size changed and rewrite
 * the checksum last; otherwise the checksum could fail before the rule under test is reached.
 */
#include "host/serializer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "host/allocator.h"
#include "host/crc32.h"

namespace fc::testing {
namespace {

// A record shaped like the categorizer's persisted state.
struct State {
    std::u16string filePath;
    std::vector<std::uint8_t> contentId;
};
// The field table uses offsetof, which the language guarantees for standard-layout types.
static_assert(std::is_standard_layout_v<State>);

const oqa::FieldDescriptor kStateFields[] = {
    {"filePath", oqa::FieldKind::WideString, offsetof(State, filePath)},
    {"contentId", oqa::FieldKind::ByteArray, offsetof(State, contentId)},
};
// Holds the type id, the record version, the fields and their count. The count is written by hand
// and must match the array when a field is added.
const oqa::RecordDescriptor kStateDescriptor{0x00083B1E, 1, kStateFields, 2};

struct Numbers {
    std::uint32_t small = 0;
    std::uint64_t large = 0;
};
const oqa::FieldDescriptor kNumberFields[] = {
    {"small", oqa::FieldKind::UInt32, offsetof(Numbers, small)},
    {"large", oqa::FieldKind::UInt64, offsetof(Numbers, large)},
};
const oqa::RecordDescriptor kNumbersDescriptor{0x1234, 3, kNumberFields, 2};

// Mixes ASCII with an accented letter, a Chinese character and one beyond the 16-bit range, which
// takes two units. The path has 35 units, or 70 bytes; the content id includes zero bytes and
// 0xFF.
State SampleState() {
    return {u"/var/cache/fcat/categories.bin \u00e9\u4e2d\U0001F600",
            {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0, 1, 2, 3, 4, 5, 6, 0xFF}};
}

class SerializerTest : public ::testing::Test {
protected:
    template <class Record>
    std::vector<std::uint8_t> Encode(const Record& record,
                                     const oqa::RecordDescriptor& descriptor) {
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        EXPECT_EQ(m_serializer->Serialize(&record, &descriptor, m_allocator.Get(), &buffer, &size),
                  oqa::sOk);
        // Copies the result so that the buffer can go back at once to the allocator that supplied
        // it.
        std::vector<std::uint8_t> bytes(buffer, buffer + size);
        m_allocator->Free(buffer);
        return bytes;
    }

    oqa::result_t DecodeState(const std::vector<std::uint8_t>& bytes, State& state) {
        return m_serializer->Deserialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                         &state, &kStateDescriptor);
    }

    const oqa::Ptr<fc::host::Serializer> m_serializer = oqa::MakeObject<fc::host::Serializer>();
    const oqa::Ptr<fc::host::Allocator> m_allocator = oqa::MakeObject<fc::host::Allocator>();
};

// Rewrites the checksum after a deliberate edit, so that the edit itself is judged.
void Reseal(std::vector<std::uint8_t>& bytes) {
    // The checksum covers everything except the last four bytes, which hold it low byte first. The
    // buffer must have at least four bytes, or the subtraction wraps around.
    const std::uint32_t crc = fc::host::Crc32({bytes.data(), bytes.size() - 4});
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Stores the whole buffer size, checksum included, in bytes 4 to 7, low byte first. Call it before
// Reseal, because the checksum covers these bytes.
void SetLength(std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

TEST_F(SerializerTest, StateRoundTrips) {
    const State original = SampleState();
    const std::vector<std::uint8_t> bytes = Encode(original, kStateDescriptor);

    std::uint32_t size = 0;
    // The size is computed without encoding and must agree with what Serialize really produced.
    ASSERT_EQ(m_serializer->GetSerializedSize(&original, &kStateDescriptor, &size), oqa::sOk);
    EXPECT_EQ(size, bytes.size());

    State decoded;
    ASSERT_EQ(DecodeState(bytes, decoded), oqa::sOk);
    EXPECT_EQ(decoded.filePath, original.filePath);
    EXPECT_EQ(decoded.contentId, original.contentId);

    const State empty;
    // Starts out filled to show that decoding replaces old values: empty fields must clear the
    // target, not leave it as it was.
    State overwritten = SampleState();
    ASSERT_EQ(DecodeState(Encode(empty, kStateDescriptor), overwritten), oqa::sOk);
    EXPECT_TRUE(overwritten.filePath.empty());
    EXPECT_TRUE(overwritten.contentId.empty());
}

TEST_F(SerializerTest, NumbersRoundTrip) {
    // The bytes within each number all differ and the large one needs more than 32 bits, so a lost
    // or misplaced byte would change the result.
    const Numbers original{0xFEDCBA98, 0x0123456789ABCDEFull};
    Numbers decoded;
    const std::vector<std::uint8_t> bytes = Encode(original, kNumbersDescriptor);
    ASSERT_EQ(m_serializer->Deserialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                        &decoded, &kNumbersDescriptor),
              oqa::sOk);
    EXPECT_EQ(decoded.small, original.small);
    EXPECT_EQ(decoded.large, original.large);
}

TEST_F(SerializerTest, EveryTruncationAndEveryExtensionFails) {
    const std::vector<std::uint8_t> bytes = Encode(SampleState(), kStateDescriptor);
    // Starts at 0, where a null pointer is passed with size 0, and stops one byte short of the
    // full buffer.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // A copy of exactly `cut` bytes, so that any read beyond it is caught by ASan.
        const std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + cut);
        State state = SampleState();
        state.filePath = u"untouched";
        const oqa::result_t code =
            m_serializer->Deserialize(truncated.empty() ? nullptr : truncated.data(),
                                      static_cast<std::uint32_t>(cut), &state, &kStateDescriptor);
        EXPECT_TRUE(OQA_FAILED(code)) << "cut at " << cut;
        // A failed decode must not write to the target, even when the cut comes after the path
        // field and that field could have been read in full.
        EXPECT_EQ(state.filePath, u"untouched") << "cut at " << cut;
    }
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    State state;
    // The stored length still gives the old size, one less than the size passed in.
    EXPECT_EQ(DecodeState(longer, state), oqa::eInvalidSize);
}

TEST_F(SerializerTest, EveryFlippedByteFails) {
    const std::vector<std::uint8_t> bytes = Encode(SampleState(), kStateDescriptor);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::vector<std::uint8_t> flipped = bytes;
        // The mask is not zero, so the byte is sure to change. The loop also covers the checksum's
        // own four bytes.
        flipped[at] ^= 0x5A;
        State state;
        EXPECT_TRUE(OQA_FAILED(DecodeState(flipped, state))) << "byte " << at;
    }
}

TEST_F(SerializerTest, GarbageFails) {
    // The fixed seed gives the same buffers on every run, so a failing round can be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> garbage(random() % 96);
        for (std::uint8_t& byte : garbage)
            byte = static_cast<std::uint8_t>(random());
        // Random bytes would hardly ever start with the magic. Putting it into half of the rounds,
        // when there is room, lets the input get past that first hurdle.
        if (garbage.size() >= 4 && round % 2 == 0)
            std::memcpy(garbage.data(), "FCSR", 4);
        State state;
        EXPECT_TRUE(OQA_FAILED(DecodeState(garbage, state))) << "round " << round;
    }
}

// Well-sealed buffers that disagree with the descriptor or lie about their lengths.
TEST_F(SerializerTest, SealedButInconsistentBuffersFail) {
    const std::vector<std::uint8_t> valid = Encode(SampleState(), kStateDescriptor);
    // Layout: magic 0..3, length 4..7, format 8..9, type id 10..13, version 14..17,
    // count 18..19, then "filePath" (name length 20, name 21..28, kind 29, payload length
    // 30..33, payload from 34).
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        oqa::result_t expected;
    };
    // The expected code depends on how the lie shows. A name length of 7 instead of 8 stays inside
    // the buffer and is a type mismatch, while 0xFF runs past the end and is a size error. The
    // path is 70 bytes long, so 0x3F claims 63, which cannot be whole 16-bit units; 0x7F in the
    // top length byte claims about 2 GiB.
    const Case cases[] = {
        {"magic", 0, 'X', oqa::eInvalidSignature},
        {"format version", 8, 2, oqa::eInvalidVersion},
        {"type id", 10, 0x1F, oqa::eInvalidType},
        {"record version", 14, 2, oqa::eInvalidVersion},
        {"field count", 18, 3, oqa::eInvalidType},
        {"field name length", 20, 7, oqa::eInvalidType},
        {"field name length past the end", 20, 0xFF, oqa::eInvalidSize},
        {"field name", 21, 'F', oqa::eInvalidType},
        {"field kind", 29, static_cast<std::uint8_t>(oqa::FieldKind::ByteArray), oqa::eInvalidType},
        {"odd wide-string length", 30, 0x3F, oqa::eInvalidSize},
        {"payload length past the end", 33, 0x7F, oqa::eInvalidSize},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> edited = valid;
        edited[c.at] = c.value;
        // The magic case keeps its old checksum. A wrong magic and a wrong checksum both give
        // eInvalidSignature, so the expected code holds either way.
        if (c.at != 0)
            Reseal(edited);
        State state;
        state.filePath = u"untouched";
        EXPECT_EQ(DecodeState(edited, state), c.expected) << c.name;
        EXPECT_EQ(state.filePath, u"untouched") << c.name;
    }

    std::vector<std::uint8_t> padded = valid;
    // Puts the extra byte between the last field and the checksum. With length and checksum both
    // corrected, the leftover byte can be noticed just by walking the fields to their end.
    padded.insert(padded.end() - 4, 0xAA);
    SetLength(padded);
    Reseal(padded);
    State state;
    EXPECT_EQ(DecodeState(padded, state), oqa::eInvalidSize) << "bytes after the last field";

    std::vector<std::uint8_t> shorter = valid;
    // Changes the length from 70 to 68, so the path's last two bytes are taken for the start of
    // the next field, which then does not match the descriptor.
    shorter[30] -= 2;  // the wide string claims one unit less than it has
    Reseal(shorter);
    EXPECT_EQ(DecodeState(shorter, state), oqa::eInvalidType) << "the next field starts early";

    std::vector<std::uint8_t> checksum = valid;
    // Damages the stored checksum itself and leaves the content as it was.
    checksum.back() ^= 1;
    EXPECT_EQ(DecodeState(checksum, state), oqa::eInvalidSignature);
}

TEST_F(SerializerTest, SerializeToReportsTheNeededSize) {
    const State state = SampleState();
    const std::vector<std::uint8_t> expected = Encode(state, kStateDescriptor);
    // One byte too small, and filled with a pattern that would reveal a partial write.
    std::vector<std::uint8_t> buffer(expected.size() - 1, 0xEE);
    std::uint32_t size = 0;
    EXPECT_EQ(m_serializer->SerializeTo(&state, &kStateDescriptor, buffer.data(),
                                        static_cast<std::uint32_t>(buffer.size()), &size),
              oqa::eBufferTooSmall);
    // The needed size is reported along with the failure, so a caller can enlarge the buffer and
    // try again.
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(expected.size() - 1, 0xEE));

    buffer.resize(expected.size() + 8);
    ASSERT_EQ(m_serializer->SerializeTo(&state, &kStateDescriptor, buffer.data(),
                                        static_cast<std::uint32_t>(buffer.size()), &size),
              oqa::sOk);
    // A larger buffer is fine; `size` tells how much of it was used, and the rest is left out of
    // the comparison.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), expected);
}

TEST_F(SerializerTest, RefusesBadArgumentsAndDescriptors) {
    const State state = SampleState();
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(m_serializer->Serialize(&state, &kStateDescriptor, nullptr, &buffer, &size),
              oqa::eInvalidArgument);
    EXPECT_EQ(m_serializer->Serialize(&state, nullptr, m_allocator.Get(), &buffer, &size),
              oqa::eInvalidArgument);

    const oqa::FieldDescriptor badKind[] = {{"x", static_cast<oqa::FieldKind>(9), 0}};
    const oqa::FieldDescriptor noName[] = {{nullptr, oqa::FieldKind::UInt32, 0}};
    // The name length is stored in one byte, so 255 characters is the limit and 256 is the first
    // length that does not fit.
    const std::string longName(256, 'n');
    const oqa::FieldDescriptor tooLong[] = {{longName.c_str(), oqa::FieldKind::UInt32, 0}};
    for (const oqa::FieldDescriptor* fields : {badKind, noName, tooLong}) {
        const oqa::RecordDescriptor descriptor{1, 1, fields, 1};
        EXPECT_EQ(m_serializer->Serialize(&state, &descriptor, m_allocator.Get(), &buffer, &size),
                  oqa::eInvalidArgument);
    }
    // None of the refused calls may hand out a buffer, since the caller would not know to free it.
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace fc::testing
