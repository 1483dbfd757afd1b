/*
 * Writes categories with WriteCacheFile, reads them back with CacheFileReader and checks that ids,
 * texts, rules and child ids survive. The fixture keeps one path in a scratch directory for both
 * sides, and expression trees are compared by their printed form. Further tests cover header
 * checks, files larger than one unit or view, sharing between readers and writers, rewriting a
 * longer file and a file cut short while it is mapped. An open reader blocks writing, so each
 * reader has to be gone before the next write.
 */
#include <gtest/gtest.h>

#include <filesystem>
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

// A rule reduced to values that can be compared and printed, since the trees read back are new
// objects and comparing pointers would tell nothing.
struct ExpectedRule {
    std::uint32_t weight;
    std::string tree;
};

std::vector<ExpectedRule> Described(const std::vector<CachedRule>& rules) {
    std::vector<ExpectedRule> described;
    for (const CachedRule& rule : rules)
        described.push_back({rule.weight, ExpressionText(rule.expression.Get())});
    return described;
}

bool operator==(const ExpectedRule& a, const ExpectedRule& b) {
    return a.weight == b.weight && a.tree == b.tree;
}

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as, for example,
// 2:FileFlag instead of raw bytes.
void PrintTo(const ExpectedRule& rule, std::ostream* out) {
    *out << rule.weight << ":" << rule.tree;
}

class CacheRoundTripTest : public ::testing::Test {
protected:
    // Writes to the fixture's one path, over whatever an earlier call left there, and returns the
    // content id that ValidateHeader expects for this file.
    CacheContentId Write(std::vector<Ptr<ICategory>> categories) {
        const Ptr<oqa::IEnumerator> enumerator = Enumerate(std::move(categories));
        return WriteCacheFile(m_path, enumerator.Get(), m_tracer.Get());
    }
    // The reader lives only for this call, so the file is free again for a Write that follows.
    std::vector<CachedCategoryRecord> Read(std::uint32_t viewSize = 0) {
        CacheFileReader reader(m_path, viewSize, m_tracer.Get());
        return reader.ReadCategories(m_build.CategoryFactory());
    }

    ScratchDirectory m_dir;
    // Initialised from m_dir, so it has to be declared after it.
    const std::u16string m_path = m_dir.WidePath("cache");
    Builder m_build;
    Ptr<RecordingTracer> m_tracer = RecordingTracer::Create();
};

TEST_F(CacheRoundTripTest, ReadingBackRebuildsEqualCategoriesAndTrees) {
    VersionValue version;
    version.components = {1, 2, 3, 4};
    version.tail = u"rc1";
    version.text = u"1.2.3.4rc1";
    const auto& b = m_build;
    const Ptr<IExpression> everyKind = b.AndN({
        b.And(b.String(2, string_field::FileName, u"*.exe"), b.Not(b.FileFlag())),
        b.Or(b.Version(7, version_field::FileVersion, version), b.Category(Id(200))),
        b.InList(string_field::VendorName, {u"acme", u"\u00e9diteur", u"\U0001F600"}),
        b.InList(string_field::Hash, {u"ab", u"cd"}, true),
        b.OrN({b.Number(4, number_field::SignatureFlags, 0x80000001), b.FileFlag()}),
    });
    const Ptr<ICategory> child = b.Category(Id(20), u"Child", u"", nullptr);
    // The same child is given twice on purpose, and the rule weight of -1 comes back as the
    // unsigned 0xFFFFFFFF. The texts mix characters of one and of two UTF-16 units.
    const Ptr<ICategory> parent = b.Category(
        Id(10), u"Entwicklungswerkzeuge \u00fc", u"Compilers \U0001F600",
        b.Rules({b.Rule(everyKind, 5), b.Rule(b.String(0, string_field::FilePath, u"/usr"), -1)}),
        b.Rules({b.Rule(b.Number(0, number_field::Domain, 3), 0)}), {child, child});
    // The child is passed on its own as well, because the parent's record holds only the ids of
    // its children.
    Write({parent, child});

    const std::vector<CachedCategoryRecord> records = Read();
    ASSERT_EQ(records.size(), 2u);
    const CachedCategoryRecord& first = records[0];
    EXPECT_EQ(first.id, Id(10));
    EXPECT_EQ(first.name, u"Entwicklungswerkzeuge \u00fc");
    EXPECT_EQ(first.description, u"Compilers \U0001F600");
    // Repeated children are neither merged nor reordered.
    EXPECT_EQ(first.childIds, (std::vector<CategoryId>{Id(20), Id(20)}));
    EXPECT_EQ(Described(first.rules), (std::vector<ExpectedRule>{
                                          {5, ExpressionText(everyKind.Get())},
                                          {0xFFFFFFFF, "Str(0,4,\"/usr\")"},
                                      }));
    EXPECT_EQ(Described(first.exclusionRules), (std::vector<ExpectedRule>{{0, "Num(0,3,3)"}}));
    EXPECT_EQ(records[1].id, Id(20));
    EXPECT_TRUE(records[1].rules.empty());
    EXPECT_TRUE(records[1].childIds.empty());
}

TEST_F(CacheRoundTripTest, OperandOrderAndFoldingSurviveTheRoundTrip) {
    const auto& b = m_build;
    // The operands differ only in their last number, so a swap would show in the printed tree. The
    // file name is given in mixed case and expected back in lower case.
    Write({b.Category(
        Id(1), u"N", u"",
        b.Rules({b.Rule(b.And(b.Number(0, 0, 1), b.Number(0, 0, 2)), 1),
                 b.Rule(b.String(0, string_field::FileName, u"Setup.EXE"), 2),
                 b.Rule(b.AndN({b.Number(0, 0, 3), b.Number(0, 0, 4), b.Number(0, 0, 5)}), 3)}))});
    const std::vector<CachedCategoryRecord> records = Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Described(records[0].rules), (std::vector<ExpectedRule>{
                                               {1, "And(Num(0,0,1),Num(0,0,2))"},
                                               {2, "Str(0,3,\"setup.exe\")"},
                                               {3, "AndN(Num(0,0,3),Num(0,0,4),Num(0,0,5))"},
                                           }));
}

// Generators write n-ary nodes of one operand; the file must still read back, with the
// same meaning.
TEST_F(CacheRoundTripTest, OneOperandNaryNodesAreWrittenAsTheirOperand) {
    const auto& b = m_build;
    // The reader refuses an n-ary node with one operand as an invalid state, so the writer has to
    // drop such nodes. This works through several levels, as in rule 2, and below a binary node,
    // as in rule 3; in rule 4 only the outer node goes, since the inner one has two operands.
    Write({b.Category(
        Id(1), u"N", u"",
        b.Rules({b.Rule(b.AndN({b.Number(0, 0, 1)}), 1), b.Rule(b.OrN({b.AndN({b.FileFlag()})}), 2),
                 b.Rule(b.And(b.OrN({b.Number(0, 0, 2)}), b.FileFlag()), 3),
                 b.Rule(b.AndN({b.OrN({b.FileFlag(), b.Number(0, 0, 3)})}), 4)}))});
    const std::vector<CachedCategoryRecord> records = Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Described(records[0].rules), (std::vector<ExpectedRule>{
                                               {1, "Num(0,0,1)"},
                                               {2, "FileFlag"},
                                               {3, "And(Num(0,0,2),FileFlag)"},
                                               {4, "OrN(FileFlag,Num(0,0,3))"},
                                           }));
}

TEST_F(CacheRoundTripTest, ManyCategoriesAcrossSmallViews) {
    std::vector<Ptr<ICategory>> categories;
    const std::u16string padding(3000, u'x');
    for (std::uint8_t i = 0; i < 200; ++i) {
        categories.push_back(m_build.Category(
            Id(i), padding, u"", m_build.Rules({m_build.Rule(m_build.Number(0, 0, i), i)})));
    }
    Write(categories);  // about 600 KiB: the writer moves through three units
    // The size of the view must not change the result: 0 is the default used elsewhere, 1 byte is
    // far less than a single record of over 3000 bytes, and 1 MiB covers the whole file.
    for (const std::uint32_t viewSize : {0u, 1u, 1024u * 1024u}) {
        const std::vector<CachedCategoryRecord> records = Read(viewSize);
        ASSERT_EQ(records.size(), 200u) << viewSize;
        EXPECT_EQ(records[199].id, Id(199));
        EXPECT_EQ(records[199].name, padding);
        EXPECT_EQ(ExpressionText(records[123].rules.at(0).expression.Get()), "Num(0,0,123)");
    }
}

// Many units of 256 KiB, written through one window: every byte lands where it belongs.
TEST_F(CacheRoundTripTest, AFileLargerThanOneCopyRunReadsBack) {
    std::vector<Ptr<ICategory>> categories;
    for (std::uint8_t i = 0; i < 80; ++i) {
        // Each name is just under the 65535 bytes its 16-bit length can express. Neighbours use
        // different letters, so a block written to the wrong place shows up as a wrong letter.
        const std::u16string name(60000, static_cast<char16_t>(u'a' + i % 26));
        categories.push_back(m_build.Category(
            Id(i), name, u"", m_build.Rules({m_build.Rule(m_build.Number(0, 0, i), i)})));
    }
    Write(categories);  // about 4.8 MB
    const std::vector<CachedCategoryRecord> records = Read();
    ASSERT_EQ(records.size(), 80u);
    for (std::uint8_t i = 0; i < 80; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        EXPECT_EQ(records[i].id, Id(i));
        EXPECT_EQ(records[i].name, std::u16string(60000, static_cast<char16_t>(u'a' + i % 26)));
        EXPECT_EQ(ExpressionText(records[i].rules.at(0).expression.Get()),
                  "Num(0,0," + std::to_string(i) + ")");
    }
}

// A bare header is refused as corrupted, so even without categories the writer has to put an
// ending link after it.
TEST_F(CacheRoundTripTest, ZeroCategoriesReadBackAsNone) {
    Write({});
    EXPECT_TRUE(Read().empty());
}

TEST_F(CacheRoundTripTest, HeaderValidation) {
    const CacheContentId id = Write({});
    {
        // The block closes this reader before the writes further down, which would otherwise fail
        // with a sharing violation.
        CacheFileReader reader(m_path, 0, m_tracer.Get());
        EXPECT_EQ(reader.ReadHeader().contentId, id);
        EXPECT_EQ(ThrownResult([&] { reader.ValidateHeader(id); }), oqa::sOk);
        EXPECT_TRUE(m_tracer->Contains(
            700,
            "Validating read cache file header: signature: 4229051644, version: 2, "
            "contentId: " +
                DescribeContentId(id)));
        CacheContentId other = id;
        // Flips a single bit in the last byte, so a comparison that stopped early would miss it.
        other[15] ^= 1;
        EXPECT_EQ(ThrownResult([&] { reader.ValidateHeader(other); }), oqa::eInvalidArgument);
        // A prefix that matches is not enough: the id must have its full length.
        EXPECT_EQ(ThrownResult([&] { reader.ValidateHeader(std::span(id).first(15)); }),
                  oqa::eInvalidArgument);
    }
    struct Case {
        const char* name;
        std::size_t offset;
        // Each value changes one low byte: the signature 4229051644 is 0xFC1234FC, stored with
        // 0xFC first, and the version goes from 2 to 1.
        std::uint8_t value;
    } const damaged[] = {{"signature", 0, 0xFD}, {"version 1", 4, 1}};
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        Write({});
        std::vector<std::uint8_t> bytes = ReadFileBytes(m_dir.Path("cache"));
        CacheContentId current;
        // The content id fills bytes 8 to 23. Passing the file's own id leaves the damaged field
        // as the only reason for the refusal.
        std::copy(bytes.begin() + 8, bytes.begin() + 24, current.begin());
        bytes[c.offset] = c.value;
        WriteFileBytes(m_dir.Path("cache"), bytes);
        CacheFileReader reader(m_path, 0, m_tracer.Get());
        EXPECT_EQ(ThrownResult([&] { reader.ValidateHeader(current); }), oqa::eInvalidArgument);
    }
}

TEST_F(CacheRoundTripTest, ReadersAndWritersExcludeEachOther) {
    Write({});
    {
        CacheFileReader reader(m_path, 0, nullptr);
        // Two readers may hold the file at once; only the writer is turned away, and it succeeds
        // as soon as both are gone.
        CacheFileReader secondReader(m_path, 0, nullptr);
        EXPECT_EQ(ThrownResult([&] { Write({}); }), oqa::eSharingViolation);
    }
    EXPECT_EQ(ThrownResult([&] { Write({}); }), oqa::sOk);
    EXPECT_EQ(ThrownResult([&] { CacheFileReader(m_dir.WidePath("missing"), 0, nullptr); }),
              oqa::eFileNotFound);
}

TEST_F(CacheRoundTripTest, ALongerOldFileIsRewrittenInPlace) {
    std::vector<Ptr<ICategory>> many;
    for (std::uint8_t i = 0; i < 100; ++i)
        many.push_back(m_build.Category(Id(i), std::u16string(4000, u'y'), u"", nullptr));
    Write(many);
    const auto before = std::filesystem::file_size(m_dir.Path("cache"));
    // The file keeps its old length of about 400 KB, but the reader stops at the new list's ending
    // link and never gets to what lies behind it.
    Write({m_build.Category(Id(7), u"only", u"", nullptr)});
    EXPECT_EQ(std::filesystem::file_size(m_dir.Path("cache")), before);
    const std::vector<CachedCategoryRecord> records = Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, u"only");
}

TEST_F(CacheRoundTripTest, AFileTruncatedWhileMappedFailsTheReadCleanly) {
    std::vector<Ptr<ICategory>> many;
    for (std::uint8_t i = 0; i < 100; ++i)
        many.push_back(m_build.Category(Id(i), std::u16string(4000, u'z'), u"", nullptr));
    Write(many);
    CacheFileReader reader(m_path, 1024 * 1024, m_tracer.Get());
    // This has to come before the file is cut, so that the mapping still spans the full length;
    // the 1 MiB view is larger than the file of about 400 KB.
    reader.ReadHeader();  // maps the whole file
    // Mapped pages beyond the first 4096 bytes no longer have a file behind them, and on Linux
    // touching one raises SIGBUS. The read has to end in an error code instead of ending the
    // process.
    std::filesystem::resize_file(m_dir.Path("cache"), 4096);
    EXPECT_EQ(ThrownResult([&] { reader.ReadCategories(m_build.CategoryFactory()); }),
              oqa::eMemoryMappingFailed);
}

}  // namespace
}  // namespace fc::testing
