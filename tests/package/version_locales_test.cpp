/*
 * Checks the object that CreateVersionLocales builds from an XML file: which locale ids it lists,
 * and which result code a failed creation gives. A test writes its file first, then the fixture's
 * Create packs the path, the service locator and an optional data storage into the creation
 * parameters. Creation failures arrive as exceptions, which CreationResult turns into codes, while
 * Locales reads the list from a finished object.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "fc/localization.h"
#include "host/data_storage_factory.h"
#include "oqa/creation_parameters.h"
#include "package/localization_fixture.h"
#include "package/version_locales.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

// The VersionLocale inside Other has no id, and the tests expect an empty string for it, so
// elements count at any depth. The id of Other and the name attribute must not reach the list.
constexpr const char* kThreeLocales =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<VersionLocales>\n"
    "  <VersionLocale id=\"en-US\"/>\n"
    "  <Other id=\"ignored\"><VersionLocale/></Other>\n"
    "  <VersionLocale id=\"fr-FR\" name=\"ignored\"/>\n"
    "</VersionLocales>\n";

class VersionLocalesTest : public LocalizationTest {
protected:
    oqa::Ptr<IVersionLocales> Create(const std::u16string& path,
                                     oqa::IDataStorage* dataStorage = nullptr) {
        // The parameters hold only the address of this local, so it is valid during the creation
        // call alone; the returned object is used after it is gone.
        const VersionLocalesSettings settings{path};
        oqa::CreationParameters parameters;
        parameters.serviceLocator = m_locator.Get();
        parameters.settings = &settings;
        parameters.dataStorage = dataStorage;
        return oqa::TryQuery<IVersionLocales>(fc::storage::CreateVersionLocales(parameters).Get());
    }

    // The created object is dropped at once, because only the code matters here.
    oqa::result_t CreationResult(const std::u16string& path) {
        return ThrownResult([&] { Create(path); });
    }

    // The span only views strings held elsewhere, so they are copied into a vector that the caller
    // can keep.
    static std::vector<std::u16string> Locales(IVersionLocales& versionLocales) {
        std::span<const std::u16string> locales;
        EXPECT_EQ(versionLocales.GetVersionLocales(&locales), oqa::sOk);
        return {locales.begin(), locales.end()};
    }
};

TEST_F(VersionLocalesTest, ListsEveryVersionLocaleInFileOrderAnUnnamedOneAsEmpty) {
    const std::vector<std::u16string> expected = {u"en-US", u"", u"fr-FR"};
    // The same plain XML must give the same list under both file extensions.
    for (const char* name : {"version_locales.xml", "version_locales.xms"}) {
        SCOPED_TRACE(name);
        WriteFile(name, kThreeLocales);
        // Without this, front() in the second round would still find the path line of the first.
        m_tracer->Clear();
        const oqa::Ptr<IVersionLocales> versionLocales = Create(WidePath(name));
        EXPECT_EQ(Locales(*versionLocales), expected);
        EXPECT_EQ(m_tracer->LinesAt(oqa::trace_level::Info).front(),
                  "versionLocalesPath: " + Path(name));
    }
}

TEST_F(VersionLocalesTest, RefusesANullOutput) {
    WriteFile("version_locales.xml", kThreeLocales);
    const oqa::Ptr<IVersionLocales> versionLocales = Create(WidePath("version_locales.xml"));
    // The refusal must leave the object usable, which the full list on the next line shows.
    EXPECT_EQ(versionLocales->GetVersionLocales(nullptr), oqa::eInvalidArgument);
    EXPECT_EQ(Locales(*versionLocales).size(), 3u);
}

TEST_F(VersionLocalesTest, ReadsFromTheDataStorageGivenAtCreation) {
    WriteFile("version_locales.xml", kThreeLocales);
    oqa::Ptr<oqa::IDataStorage> storage;
    ASSERT_EQ(oqa::MakeObject<fc::host::DataStorageFactory>()->CreateDataStorage(
                  WidePath("").c_str(), storage.Ref()),
              oqa::sOk);
    // The storage was made on the fixture's directory, so the path is now just the file name.
    const oqa::Ptr<IVersionLocales> versionLocales = Create(u"version_locales.xml", storage.Get());
    EXPECT_EQ(Locales(*versionLocales).size(), 3u);
    // With a storage given, creation has no need to look up the factory for one.
    EXPECT_EQ(m_locator->LookupCount(oqa::IDataStorageFactory::Id), 0);
}

TEST_F(VersionLocalesTest, ACreationThatCannotReadTheFileFails) {
    // Neither element is closed, so the text ends in the middle of the document.
    WriteFile("malformed.xml", "<VersionLocales><VersionLocale id=\"en-US\">");
    WriteFile("empty.xml", "");
    EXPECT_EQ(CreationResult(WidePath("missing.xml")), oqa::eFileNotFound);
    EXPECT_EQ(CreationResult(WidePath("empty.xml")), oqa::eUnspecified);
    // Only the sign is checked: result codes below zero are failures, and which one the parser
    // picks is left open.
    EXPECT_LT(CreationResult(WidePath("malformed.xml")), 0);
    EXPECT_EQ(CreationResult(WidePath("missing_directory/version_locales.xml")),
              oqa::ePathNotFound);
}

TEST_F(VersionLocalesTest, CreationNeedsSettingsAndTheParserFactory) {
    oqa::CreationParameters parameters;
    parameters.serviceLocator = m_locator.Get();
    EXPECT_EQ(ThrownResult([&] { fc::storage::CreateVersionLocales(parameters); }),
              oqa::eSettingsRequired);

    // The file is valid, so the refused parser factory is the only reason left for creation to
    // fail, and its registered code must come through unchanged.
    WriteFile("version_locales.xml", kThreeLocales);
    m_locator->RegisterFailure(oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key,
                               oqa::eAccessDenied);
    EXPECT_EQ(CreationResult(WidePath("version_locales.xml")), oqa::eAccessDenied);
}

}  // namespace
}  // namespace fc::testing
