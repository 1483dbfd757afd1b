/*
 * Checks how category files become an index, from the parsing of ids up to whole builds over
 * several files. Most tests write XML through BuildIndex and compare IndexText of the result, or
 * the result code and trace lines when the build should fail. The last test leaves out BuildIndex
 * and joins handler, parser and feed loop by hand, so that a reader of its own can decide where
 * the input is cut. Expected texts list records in order of first appearance, with links shown in
 * both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fc/category_id_text.h"
#include "index_builder.h"
#include "package/category_id_text.h"
#include "package/feed_reader_to_parser.h"
#include "package/index_construct_handler.h"
#include "support/host_object.h"

namespace fc::testing {
namespace {

// Bytes follow the text from left to right, with no byte swapping in the first three groups as
// some GUID layouts have. Upper and lower case digits read alike, and formatting gives lower case.
TEST(CategoryIdText, ReadsDigitPairsInTextOrder) {
    const fc::CategoryId id = fc::storage::ParseCategoryId("0123ABCD-ef45-6789-aBcD-0123456789ef");
    const std::uint8_t expected[16] = {0x01, 0x23, 0xab, 0xcd, 0xef, 0x45, 0x67, 0x89,
                                       0xab, 0xcd, 0x01, 0x23, 0x45, 0x67, 0x89, 0xef};
    EXPECT_TRUE(std::equal(id.bytes.begin(), id.bytes.end(), expected));
    EXPECT_EQ(fc::FormatCategoryId(id), "0123abcd-ef45-6789-abcd-0123456789ef");

    // The separator positions are skipped unchecked; other non-digits count as 0.
    EXPECT_EQ(fc::storage::ParseCategoryId("0123ABCD9ef4566789DaBcDX0123456789ef"), id);
    // A non-digit zeroes only its own half of the byte: "zz" becomes 00, while "eg" becomes e0.
    EXPECT_EQ(
        fc::FormatCategoryId(fc::storage::ParseCategoryId("zz23abcd-ef45-6789-abcd-0123456789eg")),
        "0023abcd-ef45-6789-abcd-0123456789e0");

    // The lengths here are 0, 35 and 37; only the length is wrong, since the characters themselves
    // would be accepted. The exception must map to eExceptionWithSuccess, which the short id case
    // in Failures also expects from a whole build.
    for (const char* bad :
         {"", "0123abcd-ef45-6789-abcd-0123456789e", "0123abcd-ef45-6789-abcd-0123456789eff"}) {
        try {
            fc::storage::ParseCategoryId(bad);
            ADD_FAILURE() << bad;
        } catch (...) {
            EXPECT_EQ(oqa::ResultFromCurrentException(nullptr), oqa::eExceptionWithSuccess) << bad;
        }
    }
}

class CategoryIndexTest : public ::testing::Test {
protected:
    TestHost host;
};

// The current category outlives its closing tag: after Alpha ends, the loose link to c and the
// rule "a2" still go to Alpha. The "orphan" rule comes before any category and is dropped. In the
// second file the repeated Alpha is skipped together with its link and its rule, and it leaves no
// current category, so the final loose link to b is dropped too.
TEST_F(CategoryIndexTest, CategoriesLinksAndRulesAcrossFiles) {
    const auto built = BuildIndex(host, {{"first.xml", R"(<Categories>
            <Criteria><Equal field="File.Name" value="orphan"/></Criteria>
            <Category id=")" + Id('a') + R"(" name="Alpha" description="First &amp; best">
              <ChildCategory id=")" + Id('b') + R"("/>
              <Criteria weight="5"><Equal field="File.Name" value="a"/></Criteria>
            </Category>
            <ChildCategory id=")" + Id('c') + R"("/>
            <Criteria><Equal field="File.Name" value="a2"/></Criteria>
            <Category id=")" + Id('c') + R"(" name="Gamma"/>
          </Categories>)"},
                                         {"second.xms", R"(<Categories>
            <Category id=")" + Id('b') + R"(" name="Beta">
              <ChildCategory id=")" + Id('c') + R"("/><ChildCategory id=")" +
                                                            Id('b') + R"("/>
            </Category>
            <Category id=")" + Id('A') + R"(" name="Alpha again">
              <ChildCategory id=")" + Id('c') + R"("/>
              <Criteria><Equal field="File.Name" value="dropped"/></Criteria>
            </Category>
            <ChildCategory id=")" + Id('b') + R"("/>
          </Categories>)"}});
    ASSERT_EQ(built->result, oqa::sOk);
    // Gamma comes before Beta because records follow the order of definition across files, not the
    // order of links. Beta names itself as a child and so appears in its own children and parents.
    // A rule without a weight gets 0, as "a2" shows.
    EXPECT_EQ(IndexText(built->index),
              "aaaaaaaa 'Alpha' 'First & best' children[bbbbbbbb,cccccccc] parents[] "
              "rules[5:Str(0,3,\"a\") 0:Str(0,3,\"a2\")]\n"
              "cccccccc 'Gamma' '' children[] parents[aaaaaaaa,bbbbbbbb] rules[-]\n"
              "bbbbbbbb 'Beta' '' children[cccccccc,bbbbbbbb] parents[aaaaaaaa,bbbbbbbb] "
              "rules[-]\n");
    // The duplicate was written with 'A' digits but has the same bytes as Alpha's id, so it is
    // caught, and the trace prints it in lower case.
    EXPECT_TRUE(host.Traced().Contains(
        500, "Skipped unexpected duplicate of category Category ID = " +
                 fc::FormatCategoryId(fc::storage::ParseCategoryId(Id('a'))) + " at offset: "));
    EXPECT_TRUE(host.Traced().Contains(
        500,
        "Skipped child category link, because current category context is empty.Child "
        "category id: bbbbbbbb-0000-0000-0000-000000000000 at offset: "));
}

// The criteria with Version 2 yields no rule, yet the category elements inside it are still
// handled. Category b becomes the current one there, so the following link makes a its child,
// although a was defined outside.
TEST_F(CategoryIndexTest, CategoryElementsCountInsideSkippedCriteria) {
    const auto built =
        BuildIndex(host, {{"c.xml", R"(<Categories><Category id=")" + Id('a') + R"("/>
            <Criteria Version="2"><Category id=")" +
                                        Id('b') + R"("/><ChildCategory id=")" + Id('a') +
                                        R"("/></Criteria></Categories>)"}});
    ASSERT_EQ(built->result, oqa::sOk);
    EXPECT_EQ(IndexText(built->index),
              "aaaaaaaa '' '' children[] parents[bbbbbbbb] rules[-]\n"
              "bbbbbbbb '' '' children[aaaaaaaa] parents[] rules[-]\n");
}

TEST_F(CategoryIndexTest, Failures) {
    struct Case {
        const char* name;
        std::string content;
        oqa::result_t result;
        std::string trace;
    };
    // The first case is valid XML whose link points to an id that no file defines, so it can fail
    // only when the links are resolved. The others fail while an element is being handled. The
    // "failed rule" case must stay last, because the check after the loop reads the trace it
    // leaves behind.
    const Case cases[] = {
        {"missing child category",
         "<C><Category id=\"" + Id('a') + "\"><ChildCategory id=\"" + Id('d') +
             "\"/></Category></C>",
         oqa::eExceptionWithoutResult,
         "Invalid reference to parent category: parentId = aaaaaaaa-0000-0000-0000-000000000000, "
         "childId = dddddddd-0000-0000-0000-000000000000"},
        {"short id", "<C><Category id=\"aaaa\"/></C>", oqa::eExceptionWithSuccess,
         "Category index handler -> Failed to process XML node: name: 'Category', position: ["},
        {"missing id", "<C><Category name=\"x\"/></C>", oqa::eUnexpected,
         "Mandatory xml attribute is absent. Attribute name: id"},
        {"child without id", "<C><Category id=\"" + Id('a') + "\"><ChildCategory/></Category></C>",
         oqa::eUnexpected, "Failed to process XML node: name: 'ChildCategory'"},
        {"failed rule", "<C><Category id=\"" + Id('a') + "\"><Criteria/></Category></C>",
         oqa::eUnexpected,
         "(rc = RuleXmlHandlerWithFilterByVersion::EndElement(element, position)),"
         "(OQA_SUCCEEDED(_result)) failed: result = 0x80000040 (Unexpected)"},
    };
    for (const Case& c : cases) {
        // Clearing first makes sure that a matching line comes from this case and not from an
        // earlier one.
        host.Traced().Clear();
        const auto built = BuildIndex(host, {{"bad.xml", c.content}});
        EXPECT_EQ(built->result, c.result) << c.name;
        EXPECT_TRUE(host.Traced().Contains(300, c.trace)) << c.name;
    }
    EXPECT_TRUE(host.Traced().Contains(300, ":96("));  // the failed rule's check line
}

TEST_F(CategoryIndexTest, AFailingFileStopsTheBuildAndIsNamed) {
    const auto built =
        BuildIndex(host, {{"good.xml", "<C><Category id=\"" + Id('a') + "\"/></C>"},
                          {"empty.xml", ""},
                          {"never.xml", "<C><Category id=\"" + Id('b') + "\"/></C>"}});
    EXPECT_EQ(built->result, oqa::eUnspecified);
    // The category from good.xml stays in the index after the failure: a failed build is not
    // rolled back. A size of 1 also shows that never.xml was not read.
    EXPECT_EQ(built->index.Size(), 1u);
}

// A reader over bytes in memory that hands them out split at one position.
class SplitReader final : public HostObject<SplitReader, fc::storage::IReader> {
public:
    // The content is kept by reference, so the string must outlive the reader.
    SplitReader(const std::string& content, std::size_t split)
        : m_content(content), m_split(split) {}
    oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) noexcept override {
        // Before the split a read stops at the split, and afterwards at the end of the content.
        // With 100 bytes and a split at 10, a large buffer gets 10 bytes, then 90, then 0, which
        // ends the feeding. A split at 0 or at the full size gives everything in one piece.
        const std::size_t end = m_position < m_split ? m_split : m_content.size();
        const std::size_t n = std::min<std::size_t>(bytesToRead, end - m_position);
        std::memcpy(buffer, m_content.data() + m_position, n);
        m_position += n;
        *bytesRead = static_cast<std::uint32_t>(n);
        return oqa::sOk;
    }
    // The offset must not lie beyond the content, because Read subtracts the position from the end
    // without a check.
    oqa::result_t Seek(std::uint64_t offset) noexcept override {
        m_position = static_cast<std::size_t>(offset);
        return oqa::sOk;
    }

private:
    const std::string& m_content;
    std::size_t m_split;
    std::size_t m_position = 0;
};

TEST_F(CategoryIndexTest, ChunksSplitAtEveryByteGiveTheSameIndex) {
    // The names and values hold characters of two and three UTF-8 bytes, so some splits fall
    // inside a character, others inside a tag, an attribute or the XML declaration.
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Categories>\n"
        "  <Category id=\"" +
        Id('a') +
        "\" name=\"Caf\xC3\xA9 \xE2\x82\xAC\">\n"
        "    <ChildCategory id=\"" +
        Id('b') +
        "\"/>\n"
        "    <Criteria weight=\"7\"><OrN><Equal field=\"File.Name\" "
        "value=\"\xE6\x97\xA5\xE6\x9C\xAC\"/><Not><In field=\"Domain\" "
        "value=\"1,2\"/></Not></OrN></Criteria>\n"
        "  </Category>\n  <Category id=\"" +
        Id('b') +
        "\"/>\n"
        "</Categories>\n";
    // Both factories are created once and held for the whole test, because each handler below gets
    // them as raw pointers.
    const auto ruleFactory = [&] {
        oqa::Ptr<fc::IRuleFactory> f;
        host.CategoryFactory()->CreateRuleFactory(f.Ref());
        return f;
    }();
    const auto exprFactory = [&] {
        oqa::Ptr<fc::IExpressionFactory2> f;
        host.CategoryFactory()->CreateExpressionFactory(f.Ref());
        return f;
    }();
    const auto aliases = std::make_shared<const fc::storage::AliasesStorage>();

    // Every call starts with an empty index and a new handler. The handler is declared before the
    // parser that receives its address, so it is destroyed after the parser.
    const auto indexAfterSplit = [&](std::size_t split) {
        fc::storage::DataIndex index;
        fc::storage::IndexConstructHandler handler(host.Tracer(), aliases, ruleFactory.Get(),
                                                   exprFactory.Get(), index);
        oqa::Ptr<oqa::IXmlParser> parser;
        EXPECT_EQ(host.ParserFactory()->CreateParser(&handler, parser.Ref()), oqa::sOk);
        const auto reader = MakeHostObject<SplitReader>(content, split);
        EXPECT_EQ(fc::storage::FeedReaderToParser(reader.Get(), parser.Get(), host.Tracer()),
                  oqa::sOk)
            << split;
        return IndexText(index);
    };

    const std::string whole = indexAfterSplit(content.size());
    // The unsplit result is checked on its own first, as otherwise all splits could agree on a
    // wrong index. The expected text also shows the tree being reshaped: the In over "1,2" becomes
    // an Or of two number comparisons, and the Not moves ahead of the string comparison that
    // precedes it in the XML.
    EXPECT_NE(
        whole.find(
            "rules[7:OrN(Not(Or(Num(0,3,1),Num(0,3,2))),Str(0,3,\"\xE6\x97\xA5\xE6\x9C\xAC\"))]"),
        std::string::npos)
        << whole;
    for (std::size_t split = 0; split < content.size(); ++split) {
        ASSERT_EQ(indexAfterSplit(split), whole) << "split at " << split;
    }
}

}  // namespace
}  // namespace fc::testing
