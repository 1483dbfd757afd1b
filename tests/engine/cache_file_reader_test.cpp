/*
 * Builds cache files byte by byte, damages them at a chosen place and checks how CacheFileReader
 * answers. A buffer starts out with a header, OneCategory appends a category with one rule and
 * reports where its parts landed, and the tests patch or cut at those offsets. The fixture writes
 * the buffer to a scratch file, reads it back and turns a thrown error into a result code, while a
 * recording tracer keeps the messages. The expected offsets rest on this hand-written layout, so a
 * change of the file format has to be carried into the builder and the tables of cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/cache/cache_file.h"
#include "engine/cache_fixtures.h"
#include "engine/image/category_image.h"
#include "oqa/result.h"
#include "support/expression_text.h"
#include "support/recording_tracer.h"
#include "support/scratch_directory.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

// A cache file built byte by byte.
class Bytes {
public:
    // The header takes 24 bytes: signature, version and a 16-byte content id left at zero. The
    // first category link therefore sits at offset 24, a number some cases below write out
    // directly. ReadCategories is given no id to compare, so zeros will do.
    Bytes() {
        Put32(kCacheSignature);
        Put32(kCacheVersion);
        for (int i = 0; i < 16; ++i)
            m_bytes.push_back(0);
    }
    std::uint32_t Here() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    // Writes the low byte first and returns the offset of the slot, so that a link put down as
    // zero can be patched once its target is known.
    std::uint32_t Put32(std::uint32_t v) {
        const std::uint32_t at = Here();
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return at;
    }
    void Put16(std::uint16_t v) {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // The length prefix has 16 bits, so a text over 65535 bytes would get a prefix smaller than
    // its data.
    void PutText(const std::string& text) {
        Put16(static_cast<std::uint16_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }
    // The four bytes must already exist: this neither grows the buffer nor checks the range.
    void Patch32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // The top byte is widened to unsigned before its shift, because as an int a byte of 0x80 or
    // more would be shifted into the sign bit.
    std::uint32_t Get32(std::uint32_t at) const {
        return m_bytes[at] | (m_bytes[at + 1] << 8) | (m_bytes[at + 2] << 16) |
               (std::uint32_t{m_bytes[at + 3]} << 24);
    }
    // Callers pass a size below the current one; a larger one would append zero bytes instead of
    // cutting.
    void Truncate(std::uint32_t size) { m_bytes.resize(size); }
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Where the parts of the one-category file ended up.
struct Layout {
    // Each member is the offset of a slot from the start of the file, not the value stored in it.
    // `offsets` is the first of three adjacent 32-bit slots, for the exclusion rules, the rules
    // and the children in that order.
    std::uint32_t categoryLink, offsets, nameLength, ruleLink, expression, childList, end;
};

using ExpressionWriter = std::function<void(Bytes&)>;

// One category "N" with one rule whose expression `writeExpression` puts at the cursor.
Layout OneCategory(Bytes& b, const ExpressionWriter& writeExpression) {
    Layout l{};
    // A link holds the offset of the next link in its list, and a zero link ends the list. This
    // one stays zero until the whole category is written and its end is known.
    l.categoryLink = b.Put32(0);
    l.offsets = b.Put32(0);
    b.Put32(0);
    b.Put32(0);
    // Sixteen bytes of category id, put down as eight equal halves.
    for (int i = 0; i < 8; ++i)
        b.Put16(0x0101);
    l.nameLength = b.Here();
    b.PutText("N");
    b.PutText("");
    // A list whose first link is zero is empty, so the category has no exclusion rules.
    const std::uint32_t exclusions = b.Put32(0);
    l.ruleLink = b.Put32(0);
    b.Put32(5);  // weight
    l.expression = b.Here();
    writeExpression(b);
    // The expression may have any length, so the rule's link can be set only now. It leads to the
    // zero below, which ends the rule list.
    b.Patch32(l.ruleLink, b.Here());
    b.Put32(0);
    // The children are stored behind a count, not a link; zero means none follow.
    l.childList = b.Put32(0);
    b.Patch32(l.categoryLink, b.Here());
    // Cutting the file here removes only this terminating zero and leaves the category's link
    // pointing exactly at the end of the file.
    l.end = b.Put32(0);
    b.Patch32(l.offsets, exclusions);
    b.Patch32(l.offsets + 4, l.ruleLink);
    b.Patch32(l.offsets + 8, l.childList);
    return l;
}

// A bare 4-byte tag without operands, so it can close any chain of nested nodes.
void FileFlag(Bytes& b) {
    b.Put32(6);
}

// The operand of this node follows its tag directly. A run of `count` tags is therefore `count`
// nested levels above one leaf, with no offsets to patch.
ExpressionWriter Nots(int count) {
    return [count](Bytes& b) {
        for (int i = 0; i < count; ++i)
            b.Put32(2);
        FileFlag(b);
    };
}

class CacheHostileTest : public ::testing::Test {
protected:
    // The reader is created inside the lambda so that errors from opening the file are caught as
    // well. When reading throws, the assignment does not happen and m_records still holds the
    // result of an earlier call, so look at it only after sOk.
    oqa::result_t Read(const Bytes& bytes) {
        WriteFileBytes(m_dir.Path("cache"), bytes.Data());
        return ThrownResult([&] {
            CacheFileReader reader(m_dir.WidePath("cache"), 0, m_tracer.Get());
            m_records = reader.ReadCategories(m_build.CategoryFactory());
        });
    }

    ScratchDirectory m_dir;
    Builder m_build;
    Ptr<RecordingTracer> m_tracer = RecordingTracer::Create();
    std::vector<CachedCategoryRecord> m_records;
};

TEST_F(CacheHostileTest, AHandBuiltFileReads) {
    Bytes b;
    OneCategory(b, [](Bytes& b) {
        b.Put32(10);  // AndN of two
        b.Put16(2);
        // The operand offsets come before the operands, so both slots are written as zero and
        // patched as each operand begins. The first operand starts at slots + 8.
        const std::uint32_t slots = b.Here();
        b.Put32(0);
        b.Put32(0);
        b.Patch32(slots, b.Here());
        FileFlag(b);
        b.Patch32(slots + 4, b.Here());
        b.Put32(9), b.Put32(0), b.Put32(1), b.Put32(7);
    });
    ASSERT_EQ(Read(b), oqa::sOk);
    ASSERT_EQ(m_records.size(), 1u);
    EXPECT_EQ(m_records[0].name, u"N");
    EXPECT_EQ(ExpressionText(m_records[0].rules.at(0).expression.Get()),
              "AndN(FileFlag,Num(0,1,7))");
    EXPECT_EQ(Read(Bytes()), oqa::eBasesCorrupted);  // a header without a list
}

TEST_F(CacheHostileTest, DamagedStructuresAreRefusedWithATrace) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> build;
        oqa::result_t expected;
        // A fragment is enough: it is searched for among the messages traced at level 300.
        const char* trace;
    };
    // A link must point beyond its own slot, which keeps a list from looping. The first link is at
    // 24, so 10 lies behind it and 24 is the link itself, while 0x7FFFFFF0 points forward but far
    // outside the file.
    const Case cases[] = {
        {"category link pointing back",
         [](Bytes& b) { b.Patch32(OneCategory(b, FileFlag).categoryLink, 10); },
         oqa::eBasesCorrupted, "list link does not point forward"},
        {"category link to itself",
         [](Bytes& b) { b.Patch32(OneCategory(b, FileFlag).categoryLink, 24); },
         oqa::eBasesCorrupted, "list link does not point forward"},
        {"category link past the end",
         [](Bytes& b) { b.Patch32(OneCategory(b, FileFlag).categoryLink, 0x7FFFFFF0); },
         oqa::eBasesCorrupted, "offset outside the file"},
        {"list without its terminating zero",
         [](Bytes& b) { b.Truncate(OneCategory(b, FileFlag).end); }, oqa::eBasesCorrupted,
         "offset outside the file"},
        {"rule list offset outside the file",
         [](Bytes& b) { b.Patch32(OneCategory(b, FileFlag).offsets + 4, 0xFFFFFF00); },
         oqa::eBasesCorrupted, "offset outside the file"},
        {"two categories sharing one rule list",
         [](Bytes& b) {
             // A second category whose offsets repeat the first one's: the shared lists
             // would be decoded twice.
             const Layout l = OneCategory(b, Nots(20));
             // Drops the terminating zero, so that the first category's link, which already points
             // here, now leads to the second category.
             b.Truncate(l.end);
             const std::uint32_t link = b.Put32(0);
             // Copies all three offsets, so both categories claim the same exclusion, rule and
             // child lists.
             for (std::uint32_t slot = 0; slot < 3; ++slot)
                 b.Put32(b.Get32(l.offsets + 4 * slot));
             for (int i = 0; i < 8; ++i)
                 b.Put16(0x0202);
             b.PutText("M");
             b.PutText("");
             b.Patch32(link, b.Here());
             b.Put32(0);
         },
         oqa::eBasesCorrupted, "records overlap or repeat"},
        {"name longer than the file",
         [](Bytes& b) {
             const Layout l = OneCategory(b, FileFlag);
             // Only the low 16 bits are the name's length, which becomes 65535. The upper two
             // bytes are the name itself and the first byte of the description's length, and are
             // written back unchanged.
             b.Patch32(l.nameLength, 0x0000FFFF | (b.Data()[l.nameLength + 2] << 16) |
                                         (b.Data()[l.nameLength + 3] << 24));
         },
         oqa::eBasesCorrupted, "record runs past the end of the file"},
        {"child count larger than the file",
         [](Bytes& b) { b.Patch32(OneCategory(b, FileFlag).childList, 0x10000000); },
         oqa::eBasesCorrupted, "child list longer than the file"},
        {"unknown tag", [](Bytes& b) { OneCategory(b, [](Bytes& b) { b.Put32(12); }); },
         oqa::eInvalidType, "unknown expression tag 12"},
        {"right operand pointing at its own node",
         [](Bytes& b) {
             OneCategory(b, [](Bytes& b) {
                 // The slot after the tag is the offset of the right operand, while the left
                 // operand follows the slot directly. Here the right operand is the node that
                 // contains it.
                 const std::uint32_t node = b.Put32(0);
                 b.Put32(node);
                 FileFlag(b);
             });
         },
         oqa::eBasesCorrupted, "Cache file is corrupted"},
        {"operands shared down a chain (exponential walk)",
         [](Bytes& b) {
             OneCategory(b, [](Bytes& b) {
                 for (int i = 0; i < 60; ++i) {
                     b.Put32(1);
                     // Here() is the offset of the slot being written, so adding 4 gives the byte
                     // right after it, where the left operand begins. With the node at 73 the slot
                     // is at 77 and holds 81. Decoding both operands at each of the 60 levels
                     // would visit the leaf 2^60 times.
                     b.Put32(b.Here() + 4);  // right operand = left operand
                 }
                 FileFlag(b);
             });
         },
         oqa::eBasesCorrupted, "records overlap or repeat"},
        {"1001 nested levels", [](Bytes& b) { OneCategory(b, Nots(1001)); }, oqa::eBasesCorrupted,
         "expression nested deeper than 1000 levels"},
        {"string field id 14",
         [](Bytes& b) {
             OneCategory(b, [](Bytes& b) {
                 b.Put32(3), b.Put32(0), b.Put32(14);
                 b.PutText("x");
             });
         },
         oqa::eBasesCorrupted, "string field id 14 out of range"},
        {"In-list count larger than the file",
         [](Bytes& b) {
             // Not one member follows the count, so the count alone has to be enough for the
             // refusal.
             OneCategory(b, [](Bytes& b) { b.Put32(7), b.Put32(0), b.Put32(0x40000000); });
         },
         oqa::eBasesCorrupted, "string list longer than the file"},
        {"AndN operand offset outside the file",
         [](Bytes& b) {
             OneCategory(b, [](Bytes& b) {
                 b.Put32(10);
                 b.Put16(2);
                 b.Put32(0x00FFFFFF);
                 b.Put32(0x00FFFFFF);
             });
         },
         oqa::eBasesCorrupted, "offset outside the file"},
        {"string cut off by the end of the file",
         [](Bytes& b) {
             const Layout l = OneCategory(b, [](Bytes& b) {
                 b.Put32(3), b.Put32(0), b.Put32(3);
                 b.PutText("abcdef");
             });
             // Tag, operation, field id and length take 14 bytes, so 16 leave two of the six
             // characters.
             b.Truncate(l.expression + 16);
         },
         oqa::eBasesCorrupted, "record runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message from the previous case could satisfy the check below.
        m_tracer->Clear();
        Bytes bytes;
        c.build(bytes);
        EXPECT_EQ(Read(bytes), c.expected);
        EXPECT_TRUE(m_tracer->Contains(300, c.trace));
    }
}

// Records are taken from the file a whole fixed part (or a run of list members) at a time
// where the file holds it; cut anywhere, a record is still refused at the first field that
// the cut leaves short, as a field-by-field read names it.
TEST_F(CacheHostileTest, ARecordCutAtAnyByteIsRefusedAtTheFieldItCuts) {
    const std::string digest(64, 'a');
    struct Field {
        std::uint32_t start, size;  // from the record's start
    };
    struct Case {
        const char* name;
        ExpressionWriter expression;  // empty: the category's own fixed part
        std::vector<Field> fields;
        // For the digest list this is 12 bytes of tag, operation and count plus 6, the room three
        // members need for their 2-byte lengths alone.
        std::uint32_t firstCut;  // cuts before it fail another way (offsets, list counts)
    };
    const Case cases[] = {
        {"category", nullptr, {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 16}, {32, 2}, {34, 1}}, 1},
        {"string operation",
         [](Bytes& b) {
             b.Put32(3), b.Put32(5), b.Put32(3);
             b.PutText("abcdef");
         },
         {{0, 4}, {4, 4}, {8, 4}, {12, 2}, {14, 6}},
         1},
        {"number operation",
         [](Bytes& b) { b.Put32(9), b.Put32(0), b.Put32(1), b.Put32(7); },
         {{0, 4}, {4, 4}, {8, 4}, {12, 4}},
         1},
        {"version operation",
         [](Bytes& b) {
             b.Put32(4), b.Put32(0), b.Put32(2);
             for (int i = 0; i < 4; ++i)
                 b.Put32(i);
             b.PutText("1.2");
             b.PutText("1.2.3");
         },
         {{0, 4},
          {4, 4},
          {8, 4},
          {12, 4},
          {16, 4},
          {20, 4},
          {24, 4},
          {28, 2},
          {30, 3},
          {33, 2},
          {35, 5}},
         1},
        {"AndN operand offsets",
         [](Bytes& b) {
             b.Put32(10);
             b.Put16(3);
             const std::uint32_t at = b.Here();
             // Three slots take 12 bytes, so the operands begin at at + 12 and follow each other
             // every 4 bytes.
             b.Put32(at + 12), b.Put32(at + 16), b.Put32(at + 20);
             FileFlag(b), FileFlag(b), FileFlag(b);
         },
         {{0, 4}, {4, 2}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 4}},
         1},
        {"digest list members",
         [&digest](Bytes& b) {
             b.Put32(7), b.Put32(0), b.Put32(3);
             for (int i = 0; i < 3; ++i)
                 b.PutText(digest);
         },
         {{12, 2}, {14, 64}, {78, 2}, {80, 64}, {144, 2}, {146, 64}},
         12 + 6},
    };
    for (const Case& c : cases) {
        Bytes whole;
        const Layout l =
            OneCategory(whole, c.expression ? c.expression : ExpressionWriter(FileFlag));
        const std::uint32_t start = c.expression ? l.expression : 24;
        // Stops one byte short of the whole record, so at least the last field is always
        // incomplete and `refused` gets set.
        for (std::uint32_t cut = c.firstCut; cut < c.fields.back().start + c.fields.back().size;
             ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut after " + std::to_string(cut) + " bytes");
            std::uint32_t refused = 0;
            for (const Field& field : c.fields) {
                // Finds the first field that does not fit in the bytes kept. For the string
                // operation at 73, a cut after 12 or 13 bytes both name the length field, at 73 +
                // 12 = 85.
                if (field.start + field.size > cut) {
                    refused = start + field.start;
                    break;
                }
            }
            Bytes bytes = whole;
            bytes.Truncate(start + cut);
            m_tracer->Clear();
            EXPECT_EQ(Read(bytes), oqa::eBasesCorrupted);
            // Past the end of a record or, where a field ends at the cut and a link leads
            // on, outside the file: both at the field's offset.
            EXPECT_TRUE(m_tracer->Contains(300, " at offset " + std::to_string(refused)));
        }
    }
}

// A list is kept as digests only while every member spells one of the first one's width;
// a member that does not, anywhere in the list, keeps the list as text. Either way the
// members read back as stored.
TEST_F(CacheHostileTest, ListMembersReadBackAsStoredWhereverTheDigestsStop) {
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    const std::string c(64, 'c');
    struct Case {
        std::vector<std::string> members;
        bool digests;
    };
    // The last row has members of one width, but 63 hex digits do not make whole bytes, so the
    // list stays text. The row with a capital B has the right width and still counts as text,
    // because a digest would lose the case of the letter.
    const Case cases[] = {
        {{a, b, c}, true},
        {{a, b, "zz"}, false},
        {{a, "B" + b.substr(1), c}, false},
        {{a, b.substr(2), c}, false},
        {{a, b + "bb", c}, false},
        {{a, "", c}, false},
        {{a.substr(1), b.substr(1), c.substr(1)}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.members[1] + ", " + k.members[2]);
        Bytes bytes;
        OneCategory(bytes, [&](Bytes& b) {
            b.Put32(7), b.Put32(0), b.Put32(static_cast<std::uint32_t>(k.members.size()));
            for (const std::string& member : k.members)
                b.PutText(member);
        });
        ASSERT_EQ(Read(bytes), oqa::sOk);
        // The expected text lists the members in byte order, not in stored order: the member
        // starting with a capital B comes before the one made of a's.
        const std::set<std::string> distinct(k.members.begin(), k.members.end());
        std::string expected = "In(0,{";
        for (const std::string& member : distinct)
            expected += (&member == &*distinct.begin() ? "" : ",") + member;
        expected += "})";
        EXPECT_EQ(ExpressionText(m_records.at(0).rules.at(0).expression.Get()), expected);
        // The expression text is the same for both forms of the list, so the image is decoded
        // separately to see which one was chosen.
        const image::CategoryImage decoded = image::DecodeCategoryImage(bytes.Data(), nullptr);
        ASSERT_EQ(decoded.Lists().size(), 1u);
        EXPECT_EQ(decoded.Lists()[0].Digests(), k.digests);
    }
}

// The offsets in these files are sound and only the operand count is wrong, which gives
// eInvalidState instead of eBasesCorrupted. The last case marks the accepted side of the depth
// limit; 1001 levels are refused above.
TEST_F(CacheHostileTest, InconsistentTreesAreInvalidState) {
    struct Case {
        const char* name;
        ExpressionWriter expression;
        oqa::result_t expected;
    } const cases[] = {
        {"AndN with one operand",
         [](Bytes& b) {
             b.Put32(10);
             b.Put16(1);
             b.Put32(b.Here() + 4);
             FileFlag(b);
         },
         oqa::eInvalidState},
        {"OrN without operands",
         [](Bytes& b) {
             b.Put32(11);
             b.Put16(0);
         },
         oqa::eInvalidState},
        {"1000 nested levels are fine", Nots(1000), oqa::sOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        OneCategory(bytes, c.expression);
        EXPECT_EQ(Read(bytes), c.expected);
    }
}

TEST_F(CacheHostileTest, TextThatIsNotUtf8IsRefused) {
    Bytes bytes;
    const Layout l = OneCategory(bytes, FileFlag);
    std::vector<std::uint8_t> data = bytes.Data();
    // Replaces the single byte of the name. 0xFF occurs nowhere in valid UTF-8, and the length
    // stays right, so only the text itself can be refused.
    data[l.nameLength + 2] = 0xFF;
    WriteFileBytes(m_dir.Path("cache"), data);
    CacheFileReader reader(m_dir.WidePath("cache"), 0, m_tracer.Get());
    EXPECT_EQ(ThrownResult([&] { reader.ReadCategories(m_build.CategoryFactory()); }),
              oqa::eInvalidArgument);
}

TEST_F(CacheHostileTest, AFileShorterThanAHeaderIsRefused) {
    Bytes bytes;
    // Leaves the signature and two bytes of the version.
    bytes.Truncate(10);
    WriteFileBytes(m_dir.Path("cache"), bytes.Data());
    CacheFileReader reader(m_dir.WidePath("cache"), 0, m_tracer.Get());
    EXPECT_EQ(ThrownResult([&] { reader.ValidateHeader(CacheContentId{}); }), oqa::eBasesCorrupted);
    // Reading the categories must refuse the file by itself, without relying on an earlier
    // ValidateHeader.
    EXPECT_EQ(ThrownResult([&] { reader.ReadCategories(m_build.CategoryFactory()); }),
              oqa::eBasesCorrupted);
}

}  // namespace
}  // namespace fc::testing
