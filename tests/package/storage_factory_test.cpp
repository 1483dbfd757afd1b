/*
 * Checks the factory that opens category storages: the services it needs, what it opens and what
 * it refuses. The factory is created directly with the service locator of a test host, so a test
 * can take a service away before creating it. Opening reports failures as result codes, while
 * creation and PathsEqualityCheck throw. The last test covers PathsEqualityCheck alone, the check
 * that the given paths share one directory.
 */
#include "package/storage_factory.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/text.h"
#include "storage_test_helpers.h"
#include "support/test_host.h"

namespace fc::testing {
namespace {

using fc::storage::PathsEqualityCheck;

class StorageFactoryTest : public ::testing::Test {
protected:
    oqa::Ptr<oqa::IObject> Create() {
        oqa::CreationParameters parameters;
        parameters.serviceLocator = host.Locator();
        return fc::storage::CreateStorageFactory(parameters);
    }
    // The object returned by Create is a temporary; the queried pointer holds its own reference
    // and keeps the factory alive.
    oqa::Ptr<fc::IStorageFactory> Factory() {
        return oqa::TryQuery<fc::IStorageFactory>(Create().Get());
    }

    // The given character completes the twelve digits of the last group, so it has to be one
    // hexadecimal digit: 'a' gives an id that ends in 00000000000a.
    static std::string CategoryFile(char digit) {
        return std::string("<C><Category id=\"10000000-0000-0000-0000-00000000000") + digit +
               "\"/></C>";
    }

    TestHost host;
};

TEST_F(StorageFactoryTest, AnswersItsInterfaceAndNeedsItsServices) {
    const auto object = Create();
    EXPECT_TRUE(oqa::TryQuery<fc::IStorageFactory>(object.Get()));
    EXPECT_FALSE(oqa::TryQuery<fc::ICategorySource>(object.Get()));

    // The category factory is needed at creation, so taking it away makes Create itself fail,
    // unlike the XML parser, whose absence shows only on opening.
    host.Services().Unregister(fc::ICategoryFactory::Id);
    try {
        Create();
        ADD_FAILURE();
    } catch (...) {
        // The result is taken from the exception in flight, so this call must stay inside the
        // handler.
        EXPECT_EQ(oqa::ResultFromCurrentException(nullptr), oqa::eNotFound);
    }
}

TEST_F(StorageFactoryTest, CategoryFilesFromTheFileSystem) {
    host.WriteFile("a.xml", CategoryFile('a'));
    host.WriteFile("b.xms", CategoryFile('b'));
    const auto factory = Factory();
    oqa::Ptr<fc::ICategorySource2> storage;
    ASSERT_EQ(factory->OpenCategoryFilesFromFileSystem(
                  {host.WidePath("a.xml"), host.WidePath("b.xms")}, storage.Ref()),
              oqa::sOk);
    EXPECT_TRUE(host.Traced().Contains(
        700, "Received 2 files with categories from filesystem: " + host.Path("a.xml").string() +
                 ", " + host.Path("b.xms").string()));
    oqa::Ptr<oqa::IEnumerator> categories;
    ASSERT_EQ(storage->GetCategories(categories.Ref()), oqa::sOk);
    // The categories come in the order in which the files were given.
    EXPECT_EQ(Ids(Walk(categories.Get())), "00000000000a,00000000000b");
}

TEST_F(StorageFactoryTest, Refusals) {
    host.WriteFile("a.xml", CategoryFile('a'));
    // An index file that exists but cannot be used: its Alias has nothing but a name. No index.xml
    // is written, which the missing-file case relies on.
    host.WriteFile("bad.xml", "<I><Alias Name=\"x\"/></I>");
    const auto factory = Factory();
    const std::u16string dir = oqa::Utf8ToUtf16OrThrow(host.Directory().string());
    struct Case {
        const char* name;
        // Each case wraps its call in a function, so that calls with different parameters fit one
        // table and run only in the loop below.
        std::function<oqa::result_t(fc::ICategorySource2**)> open;
        oqa::result_t result;
    };
    const Case cases[] = {
        {"paths in two directories",
         [&](auto out) {
             return factory->OpenCategoryFilesFromFileSystem({dir + u"/a.xml", dir + u"/sub/b.xml"},
                                                             out);
         },
         oqa::eInvalidArgument},
        {"an empty list of paths",
         [&](auto out) { return factory->OpenCategoryFilesFromFileSystem({}, out); },
         oqa::eInvalidArgument},
        {"a missing directory",
         [&](auto out) { return factory->OpenPackageFromFileSystem(dir + u"/no/index.xml", out); },
         oqa::ePathNotFound},
        {"a missing index file",
         [&](auto out) { return factory->OpenPackageFromFileSystem(dir + u"/index.xml", out); },
         oqa::eFileNotFound},
        {"a broken index file",
         [&](auto out) { return factory->OpenPackageFromFileSystem(dir + u"/bad.xml", out); },
         oqa::eUnexpected},
        {"no data storage",
         [&](auto out) { return factory->OpenPackageFromDataStorage(nullptr, u"index.xml", out); },
         oqa::eInvalidArgument},
    };
    for (const Case& c : cases) {
        // The address 0x1 is a marker that is compared but not dereferenced. It shows that a
        // refused open leaves the caller's pointer as it was and does not even set it to null.
        fc::ICategorySource2* untouched = reinterpret_cast<fc::ICategorySource2*>(0x1);
        EXPECT_EQ(c.open(&untouched), c.result) << c.name;
        EXPECT_EQ(untouched, reinterpret_cast<fc::ICategorySource2*>(0x1)) << c.name;
    }
    // Nothing clears the traces in the loop, so those of the first two cases can still be found.
    // The count of 0 shows that the empty list is traced even though it is refused.
    EXPECT_TRUE(host.Traced().Contains(300, "PathsEqualityCheck failed"));
    EXPECT_TRUE(host.Traced().Contains(700, "Received 0 files with categories from filesystem: "));
}

TEST_F(StorageFactoryTest, WithoutAnXmlParserNothingOpens) {
    // The factory is still created without this service; the lookup fails when something is
    // opened, and the error comes back as a result code.
    host.Services().Unregister(oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key);
    const auto factory = Factory();
    const auto dataStorage = host.OpenStorage();
    oqa::Ptr<fc::ICategorySource2> storage;
    EXPECT_EQ(
        factory->OpenCategoryFilesFromDataStorage(dataStorage.Get(), {u"a.xml"}, storage.Ref()),
        oqa::eNotFound);
    EXPECT_EQ(factory->OpenPackageFromDataStorage(dataStorage.Get(), u"index.xml", storage.Ref()),
              oqa::eNotFound);
    EXPECT_TRUE(host.Traced().Contains(300, "Get IXmlParserFactory"));
}

TEST(PathsEqualityCheck, AllPathsInTheDirectoryOfTheFirst) {
    EXPECT_EQ(PathsEqualityCheck({u"D:\\pkg\\a.xml", u"D:\\pkg\\b.xms"}), u"D:\\pkg");
    EXPECT_EQ(PathsEqualityCheck({u"D:\\pkg\\a.xml", u"D:\\pkg/b.xms"}), u"D:\\pkg");
    EXPECT_EQ(PathsEqualityCheck({u"D:\\a.xml"}), u"D:\\");
    EXPECT_EQ(PathsEqualityCheck({u"a.xml", u"b.xml"}), u"");
    // Directories are compared as text: a different case, a subdirectory and a doubled slash each
    // count as another directory, even where a file system would see the same one.
    for (const std::vector<std::u16string>& paths :
         {std::vector<std::u16string>{u"D:\\pkg\\a.xml", u"d:\\pkg\\b.xml"},
          std::vector<std::u16string>{u"/pkg/a.xml", u"/pkg/sub/b.xml"},
          std::vector<std::u16string>{u"/pkg/a.xml", u"/pkg//b.xml"}}) {
        try {
            PathsEqualityCheck(paths);
            ADD_FAILURE();
        } catch (const oqa::CheckResultFailedException& e) {
            EXPECT_EQ(e.Result(), oqa::eInvalidArgument);
        }
    }
}

}  // namespace
}  // namespace fc::testing
