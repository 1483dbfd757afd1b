// The categorizer as a separately built host sees it: the module loaded with dlopen,
// objects made by oqaCreateObject, the example package, nothing but the public headers
// and the reference host.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fc/fc.h"
#include "fc/storage_factory.h"
#include "framework/text.h"
#include "host/host.h"
#include "host/module_loader.h"
#include "platform/mapping_fault_guard.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// The "Compilers" category of the example package.
constexpr fc::CategoryId kCompilers{{0xdb, 0x3c, 0xf2, 0xd9, 0xe4, 0x5b, 0x5c, 0x7b, 0x8d, 0x19,
                                     0x99, 0xbc, 0x40, 0x3c, 0x73, 0x55}};

std::vector<fc::CategoryId> Ids(oqa::IEnumerator* categories) {
    std::vector<fc::CategoryId> ids;
    while (categories && categories->MoveNext() == oqa::sOk) {
        oqa::Ptr<oqa::IObject> element;
        EXPECT_EQ(categories->GetCurrent(element.Ref()), oqa::sOk);
        fc::CategoryId id;
        EXPECT_EQ(oqa::TryQuery<fc::ICategory>(element.Get())->GetId(&id), oqa::sOk);
        ids.push_back(id);
    }
    return ids;
}

// What every interface version answers for the file: all matches, then the best one.
template <class Categorizer, class Description>
std::vector<fc::CategoryId> Answer(oqa::IObject* object, const Description& file) {
    const auto categorizer = oqa::TryQuery<Categorizer>(object);
    EXPECT_TRUE(categorizer);
    oqa::Ptr<oqa::IEnumerator> matches;
    EXPECT_EQ(categorizer->MatchCategories(file, matches.Ref()), oqa::sOk);
    std::vector<fc::CategoryId> ids = Ids(matches.Get());
    oqa::Ptr<fc::ICategory> best;
    EXPECT_EQ(categorizer->MatchBestCategory(file, best.Ref()), oqa::sOk);
    fc::CategoryId bestId;
    EXPECT_EQ(best->GetId(&bestId), oqa::sOk);
    ids.push_back(bestId);
    return ids;
}

std::vector<std::vector<fc::CategoryId>> AnswersOf(oqa::IObject* categorizer) {
    fc::FileInfo5 file;
    file.fileName = u"GCC";
    file.filePath = u"/usr/bin/gcc";
    file.packageName = u"gcc-12";
    file.signatureFlags = 1;
    file.fileFormat = 1;
    return {Answer<fc::IFileCategorizer>(categorizer, static_cast<const fc::FileInfo&>(file)),
            Answer<fc::IFileCategorizer2>(categorizer, static_cast<const fc::FileInfo2&>(file)),
            Answer<fc::IFileCategorizer3>(categorizer, static_cast<const fc::FileInfo3&>(file)),
            Answer<fc::IFileCategorizer4>(categorizer, static_cast<const fc::FileInfo4&>(file)),
            Answer<fc::IFileCategorizer5>(categorizer, file)};
}

void SetsMatchesSavesAndRestoresThroughTheModule() {
    const auto module = fc::host::ModuleLoader::Load(FCAT_MODULE_PATH);
    const ScratchDirectory scratch;
    const std::filesystem::path& directory = scratch.Root();

    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert);
        fc::host::HostOptions options;
        options.featuresFromEnvironment = false;
        fc::host::Host host(options);
        host.UseModule(module);
        if (convert)
            host.Features().Enable(std::u16string_view(
                u"app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary"));
        const fc::FileCategorizerSettings settings{(directory / "cache").u16string(), 1 << 16};

        std::vector<std::uint8_t> state;
        std::vector<std::vector<fc::CategoryId>> answers;
        {
            const auto storageFactory = host.Create<fc::IStorageFactory>(fc::StorageFactoryClassId);
            oqa::Ptr<fc::ICategorySource2> package;
            ASSERT_EQ(
                storageFactory->OpenPackageFromFileSystem(
                    oqa::Utf8ToUtf16OrThrow(FCAT_SOURCE_DIR "/examples/packages/linux/index.xml"),
                    package.Ref()),
                oqa::sOk);
            oqa::Ptr<oqa::IEnumerator> categories;
            ASSERT_EQ(package->GetCategories(categories.Ref()), oqa::sOk);

            const auto categorizer =
                host.Create<fc::IFileCategorizer>(fc::FileCategorizerClassId, &settings);
            ASSERT_EQ(categorizer->SetCategories(categories.Get()), oqa::sOk);
            answers = AnswersOf(categorizer.Get());
            ASSERT_EQ(categorizer->SaveState(&state), oqa::sOk);
        }
        // The rules of later versions see more of the file; the best match is the same.
        ASSERT_EQ(answers.size(), 5u);
        for (const auto& answer : answers) {
            ASSERT_GE(answer.size(), 2u);
            EXPECT_EQ(answer.back(), kCompilers);
            EXPECT_EQ(answer.front(), kCompilers);
        }
        EXPECT_GT(answers[1].size(), answers[0].size());

        // A new object with the same settings, without the package.
        const auto restored =
            host.Create<fc::IFileCategorizer5>(fc::FileCategorizerClassId, &settings);
        ASSERT_EQ(restored->RestoreState(state), oqa::sOk);
        EXPECT_EQ(AnswersOf(restored.Get()), answers);
    }
    EXPECT_EQ(module->CanUnloadModule()(), oqa::sOk);
}

TEST(CategorizerModule, SetsMatchesSavesAndRestoresThroughTheModule) {
    SetsMatchesSavesAndRestoresThroughTheModule();
}

// This process has a copy of the mapping guard of its own, as an agent that links some of
// the same code would: its SIGBUS handler is in place before the module installs the
// module's. Unloading the module must hand SIGBUS back to this one.
TEST(CategorizerModule, UnloadingTheModuleHandsSigbusBackToTheHandlerItFound) {
    char byte = 0;
    ASSERT_TRUE(fc::storage::detail::GuardedCopy(&byte, "x", 1));
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);

    SetsMatchesSavesAndRestoresThroughTheModule();  // loads, uses and unloads the module

    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

}  // namespace
}  // namespace fc::testing
