// A package on disk, opened and matched through the module exactly as a separately built
// host does it: objects from oqaCreateObject of the loaded library, public headers only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fc/fc.h"
#include "host/host.h"
#include "host/module_loader.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// The u prefix of the empty literal carries over to the plain literals joined to it, which makes
// the whole path UTF-16 at compile time.
const std::u16string kIndex = u"" FCAT_TEST_DATA_DIR "/packages/basic/index.xml";

class PackageEndToEndTest : public ::testing::Test {
protected:
    // The module has to be set before the first Create. The host member is ready here because
    // members are constructed before the constructor's body runs.
    PackageEndToEndTest() { host.UseModule(fc::host::ModuleLoader::Load(FCAT_MODULE_PATH)); }

    // Each categorizer gets the same settings and so the same cache path, which is what lets a
    // second one pick up the work of the first.
    oqa::Ptr<fc::IFileCategorizer4> MakeCategorizer() {
        return host.Create<fc::IFileCategorizer4>(fc::FileCategorizerClassId, &settings);
    }

    // The names of the matching categories, in the categorizer's order; "-" for none.
    static std::string Matches(fc::IFileCategorizer4* categorizer, const fc::FileInfo4& file) {
        oqa::Ptr<oqa::IEnumerator> matches;
        // sFalse means that no category matched and is not an error. Other codes turn into
        // "failed", so that they show up in the compared list.
        const oqa::result_t rc = categorizer->MatchCategories(file, matches.Ref());
        if (rc == oqa::sFalse)
            return "-";
        if (rc != oqa::sOk)
            return "failed";
        std::string names;
        while (matches->MoveNext() == oqa::sOk) {
            oqa::Ptr<oqa::IObject> element;
            matches->GetCurrent(element.Ref());
            const auto category = oqa::TryQuery<fc::ICategory>(element.Get());
            std::u16string name;
            category->GetName(&name);
            // Each UTF-16 unit is narrowed to one char, which holds only for ASCII names such as
            // those of the fixture.
            names += (names.empty() ? "" : ",") + std::string(name.begin(), name.end());
        }
        return names;
    }

    static fc::FileInfo4 File(const char16_t* name, std::uint32_t flags = 0,
                              std::uint32_t repStatus = fc::kUnknownRepStatus) {
        fc::FileInfo4 file;
        file.fileName = name;
        file.signatureFlags = flags;
        file.repStatus = repStatus;
        return file;
    }

    // "NANO" matches although the rule is written in lower case. "bash" needs both flag 1 and
    // status 4: without the status it matches nothing, and "ls" has both but is not in the rule's
    // list of names.
    std::vector<std::string> MatchAll(fc::IFileCategorizer4* categorizer) {
        return {Matches(categorizer, File(u"vim")), Matches(categorizer, File(u"NANO")),
                Matches(categorizer, File(u"bash", 1, 4)), Matches(categorizer, File(u"bash", 1)),
                Matches(categorizer, File(u"ls", 1, 4))};
    }

    // Declared before settings, which takes its path from it, and destroyed after the host, as
    // members go in reverse order.
    ScratchDirectory directory;
    fc::FileCategorizerSettings settings{directory.WidePath("package.cache"), 0};
    fc::host::Host host;
};

TEST_F(PackageEndToEndTest, PackageStorageCategorizerMatchesSaveRestore) {
    const auto factory = host.Create<fc::IStorageFactory>(fc::StorageFactoryClassId);
    oqa::Ptr<fc::ICategorySource2> storage;
    ASSERT_EQ(factory->OpenPackageFromFileSystem(kIndex, storage.Ref()), oqa::sOk);
    oqa::Ptr<oqa::IEnumerator> categories;
    ASSERT_EQ(storage->GetCategories(categories.Ref()), oqa::sOk);

    const std::vector<std::string> expected = {"Editors", "Editors", "Trusted shells", "-", "-"};
    std::vector<std::uint8_t> state;
    {
        // The inner scope releases this categorizer before another one works with the same cache
        // path.
        const auto categorizer = MakeCategorizer();
        ASSERT_EQ(categorizer->SetCategories(categories.Get()), oqa::sOk);
        EXPECT_EQ(MatchAll(categorizer.Get()), expected);
        ASSERT_EQ(categorizer->SaveState(&state), oqa::sOk);
    }
    // With the enumerator and the storage released, the test no longer holds a source the restored
    // categorizer could be given.
    categories = nullptr;
    storage = nullptr;

    // A new categorizer resumes from the cache file alone.
    const auto restored = MakeCategorizer();
    // The state is the only thing handed over; the categories are not set again.
    ASSERT_EQ(restored->RestoreState(state), oqa::sOk);
    EXPECT_EQ(MatchAll(restored.Get()), expected);
}

}  // namespace
}  // namespace fc::testing
