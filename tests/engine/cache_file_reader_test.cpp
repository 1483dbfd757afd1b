#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cache/cache_file.h"
#include "engine/cache_fixtures.h"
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
    Bytes() {
        Put32(kCacheSignature);
        Put32(kCacheVersion);
        for (int i = 0; i < 16; ++i)
            m_bytes.push_back(0);
    }
    std::uint32_t Here() const { return static_cast<std::uint32_t>(m_bytes.size()); }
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
    void PutText(const std::string& text) {
        Put16(static_cast<std::uint16_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }
    void Patch32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint32_t Get32(std::uint32_t at) const {
        return m_bytes[at] | (m_bytes[at + 1] << 8) | (m_bytes[at + 2] << 16) |
               (std::uint32_t{m_bytes[at + 3]} << 24);
    }
    void Truncate(std::uint32_t size) { m_bytes.resize(size); }
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Where the parts of the one-category file ended up.
struct Layout {
    std::uint32_t categoryLink, offsets, nameLength, ruleLink, expression, childList, end;
};

using ExpressionWriter = std::function<void(Bytes&)>;

// One category "N" with one rule whose expression `writeExpression` puts at the cursor.
Layout OneCategory(Bytes& b, const ExpressionWriter& writeExpression) {
    Layout l{};
    l.categoryLink = b.Put32(0);
    l.offsets = b.Put32(0);
    b.Put32(0);
    b.Put32(0);
    for (int i = 0; i < 8; ++i)
        b.Put16(0x0101);
    l.nameLength = b.Here();
    b.PutText("N");
    b.PutText("");
    const std::uint32_t exclusions = b.Put32(0);
    l.ruleLink = b.Put32(0);
    b.Put32(5);  // weight
    l.expression = b.Here();
    writeExpression(b);
    b.Patch32(l.ruleLink, b.Here());
    b.Put32(0);
    l.childList = b.Put32(0);
    b.Patch32(l.categoryLink, b.Here());
    l.end = b.Put32(0);
    b.Patch32(l.offsets, exclusions);
    b.Patch32(l.offsets + 4, l.ruleLink);
    b.Patch32(l.offsets + 8, l.childList);
    return l;
}

void FileFlag(Bytes& b) {
    b.Put32(6);
}

ExpressionWriter Nots(int count) {
    return [count](Bytes& b) {
        for (int i = 0; i < count; ++i)
            b.Put32(2);
        FileFlag(b);
    };
}

class CacheHostileTest : public ::testing::Test {
protected:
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
        const char* trace;
    };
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
             b.Truncate(l.end);
             const std::uint32_t link = b.Put32(0);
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
             b.Truncate(l.expression + 16);
         },
         oqa::eBasesCorrupted, "record runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tracer->Clear();
        Bytes bytes;
        c.build(bytes);
        EXPECT_EQ(Read(bytes), c.expected);
        EXPECT_TRUE(m_tracer->Contains(300, c.trace));
    }
}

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
    data[l.nameLength + 2] = 0xFF;
    WriteFileBytes(m_dir.Path("cache"), data);
    CacheFileReader reader(m_dir.WidePath("cache"), 0, m_tracer.Get());
    EXPECT_EQ(ThrownResult([&] { reader.ReadCategories(m_build.CategoryFactory()); }),
              oqa::eInvalidArgument);
}

TEST_F(CacheHostileTest, AFileShorterThanAHeaderIsRefused) {
    Bytes bytes;
    bytes.Truncate(10);
    WriteFileBytes(m_dir.Path("cache"), bytes.Data());
    CacheFileReader reader(m_dir.WidePath("cache"), 0, m_tracer.Get());
    EXPECT_EQ(ThrownResult([&] { reader.ValidateHeader(CacheContentId{}); }), oqa::eBasesCorrupted);
    EXPECT_EQ(ThrownResult([&] { reader.ReadCategories(m_build.CategoryFactory()); }),
              oqa::eBasesCorrupted);
}

}  // namespace
}  // namespace fc::testing
