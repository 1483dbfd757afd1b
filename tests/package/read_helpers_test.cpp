/*
 * Tests the splitting of paths and two functions that feed an XML file to a handler, one taking a
 * full path and the other a name within an open storage. The fixture writes the files,
 * NameCollector records the elements the parser reports, and Thrown turns an exception into a code
 * and a message to compare.
 */
#include "package/read_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/exception.h"
#include "framework/object_model.h"
#include "framework/text.h"
#include "package/data_storage_utils.h"
#include "support/test_host.h"

namespace fc::testing {
namespace {

using fc::storage::ReadXmlFile;
using fc::storage::ReadXmlFileFromStorage;
using fc::storage::SplitPath;

TEST(SplitPath, DirectoryAndFileName) {
    struct Case {
        const char16_t* path;
        const char16_t* directory;
        const char16_t* fileName;
    };
    // The split is at the last separator of either kind, which is dropped from the directory
    // unless it is the root: "D:\a.xml" keeps "D:\" and "/a.xml" keeps "/". This matters for
    // drives, as "D:" alone means the current directory on D. Without a separator the colon ends
    // the directory, and a trailing separator leaves an empty file name.
    const Case cases[] = {
        {u"D:\\pkg\\a.xml", u"D:\\pkg", u"a.xml"},
        {u"D:\\a.xml", u"D:\\", u"a.xml"},
        {u"D:a.xml", u"D:", u"a.xml"},
        {u"a.xml", u"", u"a.xml"},
        {u"/srv/pkg/a.xml", u"/srv/pkg", u"a.xml"},
        {u"/a.xml", u"/", u"a.xml"},
        {u"dir/sub\\a.xml", u"dir/sub", u"a.xml"},
        {u"dir\\sub/a.xml", u"dir\\sub", u"a.xml"},
        {u"dir/", u"dir", u""},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        const auto parts = SplitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << oqa::Utf16ToUtf8Lossy(c.path);
        EXPECT_EQ(parts.fileName, c.fileName) << oqa::Utf16ToUtf8Lossy(c.path);
    }
}

// Collects element names; throws from StartElement of an element named "boom".
class NameCollector final : public oqa::EmbeddedObject<NameCollector, oqa::IXmlHandler> {
public:
    oqa::result_t StartElement(const char* element, const oqa::XmlAttribute*,
                               const oqa::XmlAttribute*, const oqa::XmlPosition&) override {
        // Comes before the name is recorded, so "boom" never appears in `names`. The exception is
        // deliberately not a ResultCodeException, the kind the helpers report their own failures
        // with.
        if (std::string_view(element) == "boom")
            throw std::runtime_error("boom");
        names.emplace_back(element);
        return oqa::sOk;
    }
    oqa::result_t EndElement(const char*, const oqa::XmlPosition&) override { return oqa::sOk; }
    oqa::result_t Characters(const char*, std::size_t) override { return oqa::sOk; }

    std::vector<std::string> names;
};

class ReadHelpersTest : public ::testing::Test {
protected:
    // The code and message of what the call throws, "" when it returns.
    template <class Call>
    std::pair<oqa::result_t, std::string> Thrown(Call call) {
        // Exceptions other than ResultCodeException pass through and fail the test.
        try {
            call();
        } catch (const oqa::ResultCodeException& e) {
            // An exception without a code also comes back as sOk, so only the empty message tells
            // a normal return from a throw.
            return {e.Result().value_or(oqa::sOk), e.Message()};
        }
        return {oqa::sOk, ""};
    }

    TestHost host;
    NameCollector handler;
};

TEST_F(ReadHelpersTest, ReadsPlainAndPackedFilesByPath) {
    host.WriteFile("plain.xml", "<a><b/><c/></a>");
    host.WriteFile("packed.xms", "<x><y/></x>");
    ReadXmlFile(host.Locator(), host.WidePath("plain.xml"), host.ParserFactory(), &handler);
    ReadXmlFile(host.Locator(), host.WidePath("packed.xms"), host.ParserFactory(), &handler);
    // The handler isn't reset between files, so the names of the second document follow those of
    // the first, in the order the elements open.
    EXPECT_EQ(handler.names, (std::vector<std::string>{"a", "b", "c", "x", "y"}));
}

TEST_F(ReadHelpersTest, EveryFailureNamesTheFile) {
    // Neither file is well-formed XML: a document needs a root element, and in the second </a>
    // arrives while <b> is still open.
    host.WriteFile("empty.xml", "");
    host.WriteFile("broken.xml", "<a><b></a>");
    const auto storage = host.OpenStorage();
    // The directory itself is missing, so the failure comes from creating the storage, with
    // ePathNotFound. A missing file in an existing directory gives eFileNotFound, as in the last
    // case.
    const std::u16string missingDirectory = host.WidePath("nowhere/a.xml");

    auto [code, message] = Thrown(
        [&] { ReadXmlFile(host.Locator(), missingDirectory, host.ParserFactory(), &handler); });
    EXPECT_EQ(code, oqa::ePathNotFound);
    EXPECT_NE(message.find("Failed to create data storage for file: " +
                           host.Path("nowhere/a.xml").string()),
              std::string::npos)
        << message;

    std::tie(code, message) = Thrown([&] {
        ReadXmlFileFromStorage(host.Locator(), storage.Get(), u"empty.xml", host.ParserFactory(),
                               &handler);
    });
    EXPECT_EQ(code, oqa::eUnspecified);
    EXPECT_NE(message.find("Failed to process file: empty.xml"), std::string::npos) << message;

    std::tie(code, message) = Thrown([&] {
        ReadXmlFileFromStorage(host.Locator(), storage.Get(), u"broken.xml", host.ParserFactory(),
                               &handler);
    });
    // Only failure is required here, not a particular code.
    EXPECT_TRUE(OQA_FAILED(code));
    EXPECT_NE(message.find("Failed to process file: broken.xml"), std::string::npos) << message;

    std::tie(code, message) = Thrown([&] {
        ReadXmlFileFromStorage(host.Locator(), storage.Get(), u"absent.xml", host.ParserFactory(),
                               &handler);
    });
    EXPECT_EQ(code, oqa::eFileNotFound);
    EXPECT_NE(message.find("path = absent.xml"), std::string::npos) << message;
}

TEST_F(ReadHelpersTest, AHandlerExceptionPassesThrough) {
    host.WriteFile("a.xml", "<a><boom/></a>");
    // The exception starts inside a parser callback and must come out with its own type, not
    // turned into a result code or wrapped in the "Failed to process file" error.
    EXPECT_THROW(
        ReadXmlFile(host.Locator(), host.WidePath("a.xml"), host.ParserFactory(), &handler),
        std::runtime_error);
}

}  // namespace
}  // namespace fc::testing
