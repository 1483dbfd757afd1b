/*
 * Loads the built module and asks its creation export for a category localizator and for a version
 * locales list, then checks what both answer for the example package. The fixture holds the module
 * and a quiet host, and its Create passes the host's locator and a settings struct through
 * creation parameters and queries the result for the wanted interface. The last test calls the
 * export directly, because there creation has to fail.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fc/fc.h"
#include "host/host.h"
#include "host/module_loader.h"

// The localization classes as a separately built host reaches them: created by class id
// through the module's export, used through the public headers only, over the shipped
// example package.
namespace fc::testing {
namespace {

// The empty u"" makes the adjacent narrow literals, the macro among them, part of one UTF-16
// literal.
const std::u16string kExampleLocalization =
    u"" FCAT_SOURCE_DIR "/examples/packages/linux/localization";

fc::host::HostOptions QuietHost() {
    fc::host::HostOptions options;
    options.traceSink = [](std::int32_t, std::string_view) {};
    return options;
}

class LocalizationModuleTest : public ::testing::Test {
protected:
    // `settings` is untyped, so the compiler can't check that it is the struct belonging to
    // `classId`; the caller has to pair them. A failed creation is recorded without ending the
    // test, which is why callers assert the returned pointer before using it.
    template <oqa::Interface T>
    oqa::Ptr<T> Create(oqa::ClassId classId, const void* settings) const {
        oqa::CreationParameters parameters;
        parameters.serviceLocator = m_host.Locator();
        parameters.settings = settings;
        oqa::Ptr<oqa::IObject> object;
        EXPECT_EQ(m_module->CreateObject()(classId, &parameters, object.Ref()), oqa::sOk);
        return oqa::TryQuery<T>(object.Get());
    }

    // Declared before m_host and so destroyed after it. Objects made in a test body are locals,
    // released before either member.
    std::shared_ptr<fc::host::ModuleLoader> m_module =
        fc::host::ModuleLoader::Load(FCAT_MODULE_PATH);
    // Failures are expected here; their trace lines are not wanted on the test output.
    fc::host::Host m_host{QuietHost()};
};

TEST_F(LocalizationModuleTest, LocalizesTheExamplePackage) {
    const fc::CategoryLocalizatorSettings settings{kExampleLocalization, u""};
    const oqa::Ptr<fc::ICategoryLocalizator> localizator =
        Create<fc::ICategoryLocalizator>(fc::CategoryLocalizatorClassId, &settings);
    ASSERT_TRUE(localizator);

    // 0b518ee5-6a21-5afd-9b90-b63ffea36958, the example package's development category.
    const fc::CategoryId development{{0x0b, 0x51, 0x8e, 0xe5, 0x6a, 0x21, 0x5a, 0xfd, 0x9b, 0x90,
                                      0xb6, 0x3f, 0xfe, 0xa3, 0x69, 0x58}};
    std::u16string name;
    std::u16string description;
    EXPECT_EQ(localizator->Localize("de-DE", development, &name, &description), oqa::sOk);
    EXPECT_EQ(name, u"Entwicklung");
    // A well-formed locale without data gives eNotFound, while a name that would climb out of the
    // directory is refused as an argument.
    EXPECT_EQ(localizator->Localize("xx-XX", development, &name, &description), oqa::eNotFound);
    EXPECT_EQ(localizator->Localize("../de-de", development, &name, &description),
              oqa::eInvalidArgument);
}

TEST_F(LocalizationModuleTest, ListsTheExamplePackageVersionLocales) {
    // This class takes the path of one file, where the localizator above takes a directory.
    const fc::VersionLocalesSettings settings{kExampleLocalization + u"/version_locales.xml"};
    const oqa::Ptr<fc::IVersionLocales> versionLocales =
        Create<fc::IVersionLocales>(fc::VersionLocalesClassId, &settings);
    ASSERT_TRUE(versionLocales);

    std::span<const std::u16string> locales;
    EXPECT_EQ(versionLocales->GetVersionLocales(&locales), oqa::sOk);
    // A span has no equality operator, so the strings are copied into a vector. The comparison
    // includes the order of the locales.
    EXPECT_EQ(std::vector<std::u16string>(locales.begin(), locales.end()),
              (std::vector<std::u16string>{u"en-US", u"de-DE", u"fr-FR"}));
}

TEST_F(LocalizationModuleTest, CreationWithoutSettingsFails) {
    oqa::CreationParameters parameters;
    parameters.serviceLocator = m_host.Locator();
    for (const oqa::ClassId classId : {fc::CategoryLocalizatorClassId, fc::VersionLocalesClassId}) {
        // A raw pointer, since a failed creation must leave it null and hand over nothing to
        // release.
        oqa::IObject* object = nullptr;
        EXPECT_EQ(m_module->CreateObject()(classId, &parameters, &object), oqa::eSettingsRequired);
        EXPECT_EQ(object, nullptr);
    }
}

}  // namespace
}  // namespace fc::testing
