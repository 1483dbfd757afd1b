/*
 * Checks the storage that the factory returns for a package or a set of category files, from
 * opening to walking its categories. Opening a package does not yet read the category files; the
 * first GetCategories does, and later calls use the index built then, unless building failed.
 * Enumerators and categories share that index and may outlive the storage object. The tests cover
 * the walking protocol, lifetimes, retry after a failure and first requests from several threads.
 */
#include "package/storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/datetime.h"
#include "framework/text.h"
#include "package/storage_factory.h"
#include "storage_test_helpers.h"
#include "support/host_object.h"
#include "support/test_host.h"

namespace fc::testing {
namespace {

const std::u16string kFixture = oqa::Utf8ToUtf16OrThrow(FCAT_TEST_DATA_DIR "/packages/basic");

// Works for one digit only: the last group of the id has room for a single character after its
// eleven zeros, so 10 would make it too long.
std::string Id(int n) {
    return "10000000-0000-0000-0000-00000000000" + std::to_string(n);
}

// A data storage that counts the opens of each name and forwards them to a real one.
class CountingStorage final : public HostObject<CountingStorage, oqa::IDataStorage> {
public:
    explicit CountingStorage(oqa::Ptr<oqa::IDataStorage> inner) : m_inner(std::move(inner)) {}
    oqa::result_t Open(const char16_t* name, oqa::storage::AccessMode mode,
                       oqa::IIO** io) noexcept override {
        {
            // Several threads may open files at once. The lock covers just the counter and is
            // released before the call goes on, so the opens themselves can overlap.
            const std::lock_guard lock(m_mutex);
            ++m_opens[name];
        }
        return m_inner->Open(name, mode, io);
    }
    int Opens(const std::u16string& name) {
        const std::lock_guard lock(m_mutex);
        // Asking for a name that was never opened inserts it with a count of 0, so this changes
        // the map and needs the lock as well.
        return m_opens[name];
    }

private:
    oqa::Ptr<oqa::IDataStorage> m_inner;
    std::mutex m_mutex;
    std::map<std::u16string, int> m_opens;
};

class StorageTest : public ::testing::Test {
protected:
    oqa::Ptr<fc::IStorageFactory> MakeFactory() {
        oqa::CreationParameters parameters;
        parameters.serviceLocator = host.Locator();
        const oqa::Ptr<oqa::IObject> object = fc::storage::CreateStorageFactory(parameters);
        return oqa::TryQuery<fc::IStorageFactory>(object.Get());
    }
    oqa::Ptr<fc::ICategorySource2> OpenFixture() {
        oqa::Ptr<fc::ICategorySource2> storage;
        // ASSERT cannot be used in a function that returns a value. On failure the pointer is
        // null, so a caller that would be hurt by that has to check it.
        EXPECT_EQ(factory->OpenPackageFromFileSystem(kFixture + u"/index.xml", storage.Ref()),
                  oqa::sOk);
        return storage;
    }
    oqa::Ptr<oqa::IEnumerator> Categories(fc::ICategorySource* storage,
                                          oqa::result_t expected = oqa::sOk) {
        oqa::Ptr<oqa::IEnumerator> categories;
        EXPECT_EQ(storage->GetCategories(categories.Ref()), expected);
        return categories;
    }

    TestHost host;
    // Depends on host and so must be declared after it.
    oqa::Ptr<fc::IStorageFactory> factory = MakeFactory();
};

TEST_F(StorageTest, TheFixturePackageWithRulesChildrenAndParents) {
    const auto storage = OpenFixture();
    ASSERT_TRUE(storage);

    fc::BasesVersion version;
    ASSERT_EQ(storage->GetBasesVersion(&version), oqa::sOk);
    EXPECT_EQ(version.releaseDate, oqa::datetime::ToDatetime({2024, 5, 6, 7, 8, 9, 0}) + 1234567);

    const auto categories = Categories(storage.Get());
    // Here the weight follows the rule after a colon. Editors lists nano before vim because
    // operands come off a stack last first. Trusted shells needs all three conditions: number
    // field 1 equal to 4, flag 1 set in number field 0, and a file name from the list.
    EXPECT_EQ(DescribeAll(categories.Get()),
              "000000000001 'Tools' 'Everyday tools' children[000000000002,000000000003] "
              "parents[] include[] exclude[]\n"
              "000000000002 'Editors' '' children[] parents[000000000001] "
              "include[OrN(Str(0,3,\"nano\"),Str(0,3,\"vim\")):10] exclude[]\n"
              "000000000003 'Trusted shells' 'Shells from the distribution' children[] "
              "parents[000000000001] include[AndN(Num(0,1,4),Num(2,0,1),In(3,{bash,dash,zsh})):20] "
              "exclude[]\n");
    EXPECT_TRUE(host.Traced().Contains(
        700, "Received file categorizer package from filesystem. Index file: " +
                 oqa::Utf16ToUtf8Lossy(kFixture) + "/index.xml"));
    // The fixture also contains a Criteria that is skipped; it adds nothing to the description
    // above.
    EXPECT_TRUE(host.Traced().Contains(700, "Skip unsupported xml-node: name: 'Criteria'"));
}

// A new enumerator stands before the first element, so MoveNext has to succeed before GetCurrent
// is allowed.
TEST_F(StorageTest, EnumeratorProtocol) {
    const auto storage = OpenFixture();
    const auto categories = Categories(storage.Get());

    oqa::Ptr<oqa::IObject> element;
    EXPECT_EQ(categories->GetCurrent(element.Ref()), oqa::eUnexpected);
    EXPECT_TRUE(host.Traced().Contains(300, "Call MoveNext() before GetCurrent()"));

    EXPECT_EQ(categories->MoveNext(), oqa::sOk);
    EXPECT_EQ(categories->MoveNext(), oqa::sOk);
    EXPECT_EQ(categories->MoveNext(), oqa::sOk);
    // Moving past the end gives sFalse however often it is called, and the position stays on the
    // last element, so GetCurrent still returns the third category.
    EXPECT_EQ(categories->MoveNext(), oqa::sFalse);
    EXPECT_EQ(categories->MoveNext(), oqa::sFalse);
    const auto last = CurrentCategory(categories.Get());
    EXPECT_EQ(ShortId(last.Get()), "000000000003");

    // Every GetCurrent makes a new object with the same contents.
    const auto again = CurrentCategory(categories.Get());
    EXPECT_NE(last.Get(), again.Get());
    EXPECT_EQ(Describe(last.Get()), Describe(again.Get()));

    // A clone stands before the first record, whatever the original's position.
    const auto cloneable = oqa::TryQuery<oqa::ICloneable>(categories.Get());
    ASSERT_TRUE(cloneable);
    oqa::Ptr<oqa::IEnumerator> clone;
    ASSERT_EQ(cloneable->Clone(clone.Ref()), oqa::sOk);
    EXPECT_EQ(clone->GetCurrent(element.Ref()), oqa::eUnexpected);
    EXPECT_EQ(clone->MoveNext(), oqa::sOk);
    EXPECT_EQ(ShortId(CurrentCategory(clone.Get()).Get()), "000000000001");

    // A null out-parameter is refused, never written through.
    EXPECT_EQ(categories->GetCurrent(nullptr), oqa::eInvalidArgument);
    EXPECT_EQ(cloneable->Clone(nullptr), oqa::eInvalidArgument);

    // Reset puts the enumerator back before the first element and not on it, hence the MoveNext
    // that follows.
    EXPECT_EQ(categories->Reset(), oqa::sOk);
    EXPECT_EQ(categories->MoveNext(), oqa::sOk);
    EXPECT_EQ(ShortId(CurrentCategory(categories.Get()).Get()), "000000000001");

    // The children enumerator of a category follows the same protocol.
    oqa::Ptr<oqa::IEnumerator> children;
    ASSERT_EQ(CurrentCategory(categories.Get())->GetChildren(children.Ref()), oqa::sOk);
    EXPECT_EQ(children->GetCurrent(element.Ref()), oqa::eUnexpected);
    EXPECT_EQ(children->MoveNext(), oqa::sOk);
    EXPECT_EQ(children->MoveNext(), oqa::sOk);
    EXPECT_EQ(children->MoveNext(), oqa::sFalse);
    EXPECT_EQ(ShortId(CurrentCategory(children.Get()).Get()), "000000000003");
}

TEST_F(StorageTest, CategoriesOutliveTheStorageObject) {
    // Taken after the fixture has made its host and factory, so those are part of the baseline and
    // only what this test creates is measured.
    const std::uint32_t baseline = oqa::LiveObjectCount();
    {
        oqa::Ptr<oqa::IEnumerator> categories;
        {
            const auto storage = OpenFixture();
            categories = Categories(storage.Get());
        }
        // The storage object is gone by now; the enumerator alone keeps the data alive.
        EXPECT_EQ(Walk(categories.Get()).size(), 3u);
        EXPECT_GT(oqa::LiveObjectCount(), baseline);
    }
    // Releasing the last enumerator must free everything. A reference cycle between categories and
    // their data would leave the count above the baseline.
    EXPECT_EQ(oqa::LiveObjectCount(), baseline);
}

TEST_F(StorageTest, APackageWithoutIndexHasNoBasesVersion) {
    const auto dataStorage = host.OpenStorage();
    oqa::Ptr<fc::ICategorySource2> storage;
    // An empty list is accepted here, while the file system variant refuses it, as it has to take
    // the directory from the first path.
    ASSERT_EQ(factory->OpenCategoryFilesFromDataStorage(dataStorage.Get(), {}, storage.Ref()),
              oqa::sOk);
    // The 42 is a marker: a failed call must leave the caller's value alone.
    fc::BasesVersion version{42};
    EXPECT_EQ(storage->GetBasesVersion(&version), oqa::eNotFound);
    EXPECT_EQ(version.releaseDate, 42u);
    EXPECT_TRUE(host.Traced().Contains(
        300, "(m_basesVersion.releaseDate != datetime_t(0)),(bool) failed: result = false"));
    // No categories is a success with an empty enumerator, not a failure of GetCategories.
    EXPECT_EQ(Categories(storage.Get())->MoveNext(), oqa::sFalse);

    // The storage object answers both source interfaces at one pointer.
    const auto source = oqa::TryQuery<fc::ICategorySource>(storage.Get());
    EXPECT_EQ(static_cast<void*>(source.Get()), static_cast<void*>(storage.Get()));
}

TEST_F(StorageTest, ABrokenPackageOpensFailsToEnumerateAndRetriesLater) {
    // Category 1 names category 2 as its child, but at first no file defines category 2.
    const std::string category =
        "<C><Category id=\"" + Id(1) + "\"><ChildCategory id=\"" + Id(2) + "\"/></Category></C>";
    host.WriteFile("index.xml", "<I><Link file=\"a.xml\"/></I>");
    host.WriteFile("a.xml", category);

    oqa::Ptr<fc::ICategorySource2> storage;
    // Opening succeeds because the fault lies in a linked category file, which is read only when
    // the categories are requested.
    ASSERT_EQ(factory->OpenPackageFromFileSystem(host.WidePath("index.xml"), storage.Ref()),
              oqa::sOk);
    EXPECT_EQ(storage->GetBasesVersion(nullptr), oqa::eInvalidArgument);
    oqa::Ptr<oqa::IEnumerator> categories;
    EXPECT_EQ(storage->GetCategories(categories.Ref()), oqa::eExceptionWithoutResult);
    EXPECT_FALSE(categories);
    EXPECT_TRUE(host.Traced().Contains(300, "Invalid reference to parent category"));

    // The next call reads the files again from the start.
    host.WriteFile("a.xml", "<All>" + category + "<Category id=\"" + Id(2) + "\"/></All>");
    // The failed attempt is not remembered: with category 2 now defined, the same storage object
    // delivers both categories.
    EXPECT_EQ(Walk(Categories(storage.Get()).Get()).size(), 2u);
}

TEST_F(StorageTest, ConcurrentFirstRequestsBuildTheIndexOnce) {
    // Placed between the storage and the real files, so that the number of opens reveals how often
    // the index was built.
    const auto counting = MakeHostObject<CountingStorage>(host.OpenStorage());
    host.WriteFile("index.xml", "<I><Link file=\"a.xml\"/><Link file=\"b.xms\"/></I>");
    host.WriteFile("a.xml", "<C><Category id=\"" + Id(1) + "\"/></C>");
    host.WriteFile("b.xms", "<C><Category id=\"" + Id(2) + "\"/></C>");
    oqa::Ptr<fc::ICategorySource2> storage;
    ASSERT_EQ(factory->OpenPackageFromDataStorage(counting.Get(), u"index.xml", storage.Ref()),
              oqa::sOk);
    EXPECT_TRUE(host.Traced().Contains(
        700, "Received file categorizer package from data storage. Index file: index.xml"));

    constexpr int kThreads = 8;
    // Each thread reports in and then waits until all eight have, so that their first requests
    // come as close together as possible.
    std::atomic<int> ready{0};
    // Each thread writes only its own element, so no lock is needed. The elements start at 0,
    // which makes a failed request show up as a wrong count after the join.
    std::vector<std::size_t> counts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            oqa::Ptr<oqa::IEnumerator> categories;
            if (storage->GetCategories(categories.Ref()) == oqa::sOk) {
                counts[t] = Walk(categories.Get()).size();
            }
        });
    }
    // All threads have to end before the counts are read and before the local variables they refer
    // to go out of scope.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(counts[t], 2u) << t;
    // Each category file is opened once for its size and once to be read.
    EXPECT_EQ(counting->Opens(u"a.xml"), 2);
    // If each of the eight threads had built its own index, the count would be 16.
    EXPECT_EQ(counting->Opens(u"b.xms"), 2);
}

}  // namespace
}  // namespace fc::testing
