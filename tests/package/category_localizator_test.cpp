/*
 * Drives the category localizator against real files in a test directory, from the choice of file
 * through parsing to the cached answer. Each request names a locale and a category id; the locale
 * selects a lower-case directory under the root, and the first existing candidate there is loaded.
 * Tests tell what happened from the result code, from outputs preset to a marker text, and from
 * the traced file lookups. Many of them rewrite or remove files between calls, so the order of
 * writes, calls and trace clearing matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fc/localization.h"
#include "framework/text.h"
#include "oqa/creation_parameters.h"
#include "oqa/ptr.h"
#include "package/category_id_text.h"
#include "package/category_localizator.h"
#include "package/localization_fixture.h"
#include "support/host_object.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

constexpr const char* kIdA = "0b518ee5-6a21-5afd-9b90-b63ffea36958";
constexpr const char* kIdB = "db3cf2d9-e45b-5c7b-8d19-99bc403c7355";

// A localization document; `locale` null leaves the Locale attribute out.
std::string LocalizationXml(const char* locale, const std::string& entries) {
    // The pieces are joined without escaping, so callers must pass text that is already valid
    // inside XML.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Localization";
    if (locale)
        xml += std::string(" Locale=\"") + locale + "\"";
    return xml + ">\n" + entries + "</Localization>\n";
}

// Writes all three attributes even when the description is empty; tests that need an attribute to
// be absent spell out the element themselves.
std::string Entry(const char* id, const std::string& name, const std::string& description = "") {
    return std::string("  <LocalizationEntry id=\"") + id + "\" name=\"" + name +
           "\" description=\"" + description + "\"/>\n";
}

// Keeps the code next to both outputs, so that a failing call can be checked for leaving the
// outputs alone.
struct Localized {
    oqa::result_t code;
    std::u16string name;
    std::u16string description;
};

class CategoryLocalizatorTest : public LocalizationTest {
protected:
    // Each call makes a localizator with an empty cache of its own. The root is the loc directory;
    // the optional arguments are the preferred file name and a storage that replaces the one
    // obtained from the host.
    oqa::Ptr<ICategoryLocalizator> Create(const std::u16string& fileName = u"",
                                          oqa::IDataStorage* dataStorage = nullptr) {
        // A local of this function: the pointer handed over in the parameters is valid only until
        // creation returns.
        const CategoryLocalizatorSettings settings{WidePath("loc"), fileName};
        oqa::CreationParameters parameters;
        parameters.serviceLocator = m_locator.Get();
        parameters.settings = &settings;
        parameters.dataStorage = dataStorage;
        oqa::Ptr<oqa::IObject> object = fc::storage::CreateCategoryLocalizator(parameters);
        return oqa::TryQuery<ICategoryLocalizator>(object.Get());
    }

    // Outputs start as "unchanged" so that a call that must not write them shows it.
    static Localized Localize(ICategoryLocalizator& localizator, const std::string& locale,
                              const char* id) {
        Localized result{0, u"unchanged", u"unchanged"};
        result.code = localizator.Localize(locale, fc::storage::ParseCategoryId(id), &result.name,
                                           &result.description);
        return result;
    }

    std::string FoundLine(std::string_view name) const {
        return "Found Localization file, filename=\"" + Path(name);
    }
    std::string MissingLine(std::string_view name) const {
        return "Localization file does not exist, filename=\"" + Path(name);
    }
};

TEST_F(CategoryLocalizatorTest, LocalesDifferingInCaseShareTheDirectoryAndTheCache) {
    WriteFile("loc/en-us/localization.xml",
              LocalizationXml("en-US", Entry(kIdA, "Development", "Writing software")));
    const oqa::Ptr<ICategoryLocalizator> localizator = Create();

    // Three spellings are in play: EN-us requested, en-us on disk and en-US inside the file.
    const Localized first = Localize(*localizator, "EN-us", kIdA);
    EXPECT_EQ(first.code, oqa::sOk);
    EXPECT_EQ(first.name, u"Development");
    EXPECT_EQ(first.description, u"Writing software");
    // The empty settings name leaves the directory itself as the first candidate; the
    // quote opened before each path is never closed.
    EXPECT_EQ(FileLines(), (std::vector<std::string>{MissingLine("loc/en-us"),
                                                     MissingLine("loc/en-us/localization.xms"),
                                                     FoundLine("loc/en-us/localization.xml")}));

    // Served from the cache: the file is gone and nothing is looked up again.
    std::filesystem::remove(Path("loc/en-us/localization.xml"));
    // Drops the lines of the first call, so that an empty list below speaks for the second call
    // alone.
    m_tracer->Clear();
    const Localized second = Localize(*localizator, "en-US", kIdA);
    EXPECT_EQ(second.code, oqa::sOk);
    EXPECT_EQ(second.name, u"Development");
    EXPECT_TRUE(FileLines().empty());
}

TEST_F(CategoryLocalizatorTest, TakesTheFirstExistingCandidate) {
    // One directory layout with the file that must win in it.
    struct Case {
        const char* name;
        std::u16string settingsName;
        std::vector<std::string> files;
        std::vector<std::string> directories;
        // Serves as both the file name and the localized name that is expected.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"packed before plain",
         u"",
         {"localization.xms", "localization.xml"},
         {},
         "localization.xms"},
        {"settings name first",
         u"custom.xml",
         {"custom.xml", "localization.xms", "localization.xml"},
         {},
         "custom.xml"},
        {"settings name may be packed",
         u"custom.xms",
         {"custom.xms", "localization.xml"},
         {},
         "custom.xms"},
        {"missing settings name falls through",
         u"custom.xml",
         {"localization.xml"},
         {},
         "localization.xml"},
        {"a directory never qualifies",
         u"",
         {"localization.xml"},
         {"localization.xms"},
         "localization.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "loc/de-de/";
        // Files left from the previous case could otherwise win in this one.
        std::filesystem::remove_all(Path("loc"));
        for (const std::string& file : c.files) {
            // The entry is named after its file, so the localized name reveals which candidate was
            // really read, not just which one was traced.
            WriteFile(dir + file, LocalizationXml("de-DE", Entry(kIdA, file)));
        }
        for (const std::string& directory : c.directories) {
            std::filesystem::create_directories(Path(dir + directory));
        }
        m_tracer->Clear();

        // The temporary pointer lives until the end of the full expression, long enough for the
        // call made through the reference.
        const Localized result = Localize(*Create(c.settingsName), "de-DE", kIdA);
        EXPECT_EQ(result.code, oqa::sOk);
        EXPECT_EQ(result.name, oqa::Utf8ToUtf16OrThrow(c.expected));
        const std::vector<std::string> lines = FileLines();
        ASSERT_FALSE(lines.empty());
        // The search stops at the first hit, so the found line comes last. With custom.xml
        // missing, for instance, the lines are custom.xml missing, localization.xms missing,
        // localization.xml found.
        EXPECT_EQ(lines.back(), FoundLine(dir + c.expected));
    }
}

TEST_F(CategoryLocalizatorTest, FileLocaleMustMatchTheRequestIgnoringCase) {
    struct Case {
        const char* name;
        // Null leaves the attribute out, an empty string writes it empty; both are refused alike.
        const char* fileLocale;
        const char* requested;
        oqa::result_t expected;
    };
    const Case cases[] = {
        {"file in mixed case", "de-DE", "de-de", oqa::sOk},
        {"both in mixed case", "DE-de", "De-De", oqa::sOk},
        {"Locale absent", nullptr, "de-de", oqa::eUnexpected},
        {"Locale empty", "", "de-de", oqa::eUnexpected},
        {"another locale", "fr-FR", "de-de", oqa::eUnexpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("loc/de-de/localization.xml", LocalizationXml(c.fileLocale, Entry(kIdA, "A")));
        // A new localizator for each case; one shared by all would answer from the cache after the
        // first accepted file.
        const oqa::Ptr<ICategoryLocalizator> localizator = Create();
        const Localized result = Localize(*localizator, c.requested, kIdA);
        EXPECT_EQ(result.code, c.expected);
        if (c.expected != oqa::sOk) {
            EXPECT_EQ(result.name, u"unchanged");
            // A refused file is not cached: once it is right, the next request reads it.
            WriteFile("loc/de-de/localization.xml", LocalizationXml("de-DE", Entry(kIdA, "A")));
            EXPECT_EQ(Localize(*localizator, c.requested, kIdA).code, oqa::sOk);
        }
    }
}

TEST_F(CategoryLocalizatorTest, AnIdMissingFromALoadedLocaleReloadsTheFileAndAnswersFalse) {
    WriteFile("loc/fr-fr/localization.xml", LocalizationXml("fr-FR", Entry(kIdA, "A")));
    const oqa::Ptr<ICategoryLocalizator> localizator = Create();
    // Counts over the whole test, since the trace is not cleared in between.
    const auto foundCount = [&] {
        int count = 0;
        for (const std::string& line : FileLines())
            count += line.starts_with("Found") ? 1 : 0;
        return count;
    };

    const Localized missing = Localize(*localizator, "fr-FR", kIdB);
    EXPECT_EQ(missing.code, oqa::sFalse);
    EXPECT_EQ(missing.name, u"unchanged");
    EXPECT_EQ(missing.description, u"unchanged");
    EXPECT_EQ(Localize(*localizator, "fr-FR", kIdB).code, oqa::sFalse);
    // The first request loads the file once and finds no such id; the second finds the locale
    // cached but not the id and reads again. That makes two reads, not three.
    EXPECT_EQ(foundCount(), 2);

    // The reloaded table does not replace the cached one.
    WriteFile("loc/fr-fr/localization.xml",
              LocalizationXml("fr-FR", Entry(kIdA, "A2") + Entry(kIdB, "B")));
    // The id is in the file by now, yet the answer stays false, and the other id keeps its old
    // name A instead of A2. Once a locale is loaded, edits to its file do not show in this
    // localizator.
    EXPECT_EQ(Localize(*localizator, "fr-FR", kIdB).code, oqa::sFalse);
    EXPECT_EQ(Localize(*localizator, "fr-FR", kIdA).name, u"A");

    // Known ids keep coming from the cache while a reload fails.
    WriteFile("loc/fr-fr/localization.xml", "<Localization");
    // Failure codes are negative, which sets a broken file apart from sFalse, the positive code
    // for an unknown id.
    EXPECT_LT(Localize(*localizator, "fr-FR", kIdB).code, 0);
    EXPECT_EQ(Localize(*localizator, "fr-FR", kIdA).code, oqa::sOk);
}

TEST_F(CategoryLocalizatorTest, RefusesLocalesThatAreNoPlainDirectoryName) {
    // A file the refused locales would reach if they were joined to the root.
    WriteFile("localization.xml", LocalizationXml("..", Entry(kIdA, "outside")));
    // Both files carry the refused locale text as their own Locale, so the comparison with the
    // file's locale would not stop them; the check of the name has to.
    WriteFile("loc/localization.xml", LocalizationXml(".", Entry(kIdA, "root")));
    const oqa::Ptr<ICategoryLocalizator> localizator = Create();
    // The explicit length 5 keeps the embedded zero; built from the bare literal, the string would
    // end after "en" and be an ordinary locale name.
    const std::string locales[] = {"",      ".",      "..",   "../loc",
                                   "en/us", "en\\us", "/etc", std::string("en\0us", 5)};
    for (const std::string& locale : locales) {
        SCOPED_TRACE(locale);
        const Localized result = Localize(*localizator, locale, kIdA);
        EXPECT_EQ(result.code, oqa::eInvalidArgument);
        EXPECT_EQ(result.name, u"unchanged");
    }
    // The refusal comes before any lookup, as not even a missing file was traced.
    EXPECT_TRUE(FileLines().empty());
}

TEST_F(CategoryLocalizatorTest, RefusesANullOutputWritingNeitherOutput) {
    WriteFile("loc/de-de/localization.xml", LocalizationXml("de-DE", Entry(kIdA, "Netzwerk")));
    const oqa::Ptr<ICategoryLocalizator> localizator = Create();
    // Shared by both calls below, each time as the one valid output, so a write by either call
    // would show at the end.
    std::u16string kept = u"unchanged";
    EXPECT_EQ(localizator->Localize("de-DE", fc::storage::ParseCategoryId(kIdA), nullptr, &kept),
              oqa::eInvalidArgument);
    EXPECT_EQ(localizator->Localize("de-DE", fc::storage::ParseCategoryId(kIdA), &kept, nullptr),
              oqa::eInvalidArgument);
    EXPECT_EQ(kept, u"unchanged");
    // The refusal reads no file; the next call still loads the locale.
    EXPECT_TRUE(FileLines().empty());
    EXPECT_EQ(Localize(*localizator, "de-DE", kIdA).name, u"Netzwerk");
}

TEST_F(CategoryLocalizatorTest, ALocaleWithoutFileIsNotFound) {
    const oqa::Ptr<ICategoryLocalizator> localizator = Create(u"custom.xml");
    const Localized result = Localize(*localizator, "it-IT", kIdA);
    EXPECT_EQ(result.code, oqa::eNotFound);
    EXPECT_EQ(result.name, u"unchanged");
    // A settings name adds a candidate in front of the two standard names. All three are tried
    // before the call gives up, in the directory with the lower-case name.
    EXPECT_EQ(FileLines(), (std::vector<std::string>{MissingLine("loc/it-it/custom.xml"),
                                                     MissingLine("loc/it-it/localization.xms"),
                                                     MissingLine("loc/it-it/localization.xml")}));
    // The locale appears in its lower-case form here, not as it was requested.
    EXPECT_TRUE(
        m_tracer->Contains(oqa::trace_level::Error, "No localization file for locale: it-it"));
}

TEST_F(CategoryLocalizatorTest, ReadsEntriesAnywhereSkippingThoseWithoutId) {
    // Four entries: one nested in a group, one without id, a second definition of the first id,
    // and one that has nothing but an id.
    const std::string entries = "  <Group><LocalizationEntry id=\"" + std::string(kIdA) +
                                "\" name=\"Entwicklung f\xC3\xBCr &amp; mit\"/></Group>\n"
                                "  <LocalizationEntry name=\"no id\" description=\"skipped\"/>\n" +
                                Entry(kIdA, "second definition") + "  <LocalizationEntry id=\"" +
                                std::string(kIdB) + "\"/>\n";
    WriteFile("loc/de-de/localization.xml", LocalizationXml("de-DE", entries));
    const oqa::Ptr<ICategoryLocalizator> localizator = Create();

    const Localized a = Localize(*localizator, "de-DE", kIdA);
    EXPECT_EQ(a.code, oqa::sOk);
    EXPECT_EQ(a.name, u"Entwicklung f\u00FCr & mit");  // the first definition stays
    EXPECT_EQ(a.description, u"");
    const Localized b = Localize(*localizator, "de-DE", kIdB);
    EXPECT_EQ(b.code, oqa::sOk);
    // Absent attributes give empty texts with success, so the outputs are written here and do not
    // keep the preset marker.
    EXPECT_EQ(b.name, u"");
    EXPECT_EQ(b.description, u"");
    // Only the start of the message is compared; the offset after it depends on the document's
    // exact bytes.
    EXPECT_TRUE(m_tracer->Contains(oqa::trace_level::Warning,
                                   "Skipped localization entry without id at offset: "));
    // The entry without id is filed under no id at all.
    EXPECT_EQ(Localize(*localizator, "de-DE", "00000000-0000-0000-0000-000000000000").code,
              oqa::sFalse);
}

// Covers faults in the id, the XML and the packing; whichever it is, the call returns a failure
// code and leaves both the exception and the partial result inside.
TEST_F(CategoryLocalizatorTest, AFileThatCannotBeReadFailsTheCall) {
    struct Case {
        const char* name;
        std::string file;
        std::string content;
        oqa::result_t expected;  // 0: any failure
    };
    const std::vector<Case> cases = {
        {"id of the wrong length", "localization.xml",
         LocalizationXml("de-DE", Entry("0b518ee5-6a21", "short")), oqa::eExceptionWithSuccess},
        {"empty file", "localization.xml", "", oqa::eUnspecified},
        {"malformed XML", "localization.xml", "<Localization Locale=\"de-DE\">", 0},
        {"packed name over plain bytes", "localization.xms", LocalizationXml("de-DE", ""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("loc"));
        // Only the name claims packing: the content goes to disk under the plain name first and is
        // renamed afterwards.
        if (c.file.ends_with(".xms")) {
            // Written unpacked on purpose.
            WriteFile("loc/de-de/localization.xml", c.content);
            std::filesystem::rename(Path("loc/de-de/localization.xml"),
                                    Path("loc/de-de/" + c.file));
        } else {
            WriteFile("loc/de-de/" + c.file, c.content);
        }
        const Localized result = Localize(*Create(), "de-DE", kIdA);
        // Zero is free to mean "any failure" because it is the success code, which no case here
        // expects.
        if (c.expected != 0) {
            EXPECT_EQ(result.code, c.expected);
        } else {
            EXPECT_LT(result.code, 0);
        }
        EXPECT_EQ(result.name, u"unchanged");
    }
}

TEST_F(CategoryLocalizatorTest, TheDataStorageGivenAtCreationServesEveryRead) {
    WriteFile("loc/de-de/localization.xml", LocalizationXml("de-DE", Entry(kIdA, "Netzwerk")));
    WriteFile("loc/fr-fr/localization.xms", LocalizationXml("fr-FR", Entry(kIdA, "R\xC3\xA9seau")));
    // Held by its concrete type, because the test reads the recorded names from it afterwards.
    const oqa::Ptr<FullPathDataStorage> storage = MakeHostObject<FullPathDataStorage>();
    const oqa::Ptr<ICategoryLocalizator> localizator = Create(u"", storage.Get());

    EXPECT_EQ(Localize(*localizator, "de-DE", kIdA).name, u"Netzwerk");
    EXPECT_EQ(Localize(*localizator, "fr-FR", kIdA).name, u"R\u00E9seau");
    // Each file is opened twice: once for its size, once to read it.
    EXPECT_EQ(storage->m_names,
              (std::vector<std::u16string>{
                  WidePath("loc/de-de/localization.xml"), WidePath("loc/de-de/localization.xml"),
                  WidePath("loc/fr-fr/localization.xms"), WidePath("loc/fr-fr/localization.xms")}));
    // With a storage supplied, the host's storage factory is not looked up at all.
    EXPECT_EQ(m_locator->LookupCount(oqa::IDataStorageFactory::Id), 0);
}

TEST_F(CategoryLocalizatorTest, CreationNeedsSettingsAndTheHostServices) {
    oqa::CreationParameters parameters;
    parameters.serviceLocator = m_locator.Get();
    // The lambda refers to the parameters themselves, so the later calls see the settings added
    // below.
    EXPECT_EQ(ThrownResult([&] { fc::storage::CreateCategoryLocalizator(parameters); }),
              oqa::eSettingsRequired);

    const CategoryLocalizatorSettings settings{WidePath("loc"), u""};
    parameters.settings = &settings;
    // Settings are present from here on, so creation gets as far as the host services, and the
    // code of the failed lookup is passed on unchanged.
    m_locator->RegisterFailure(oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key,
                               oqa::eAccessDenied);
    EXPECT_EQ(ThrownResult([&] { fc::storage::CreateCategoryLocalizator(parameters); }),
              oqa::eAccessDenied);
    // The parser failure is still registered, yet the missing tracer's code comes back: the tracer
    // is obtained before the parser factory.
    m_host.Services().Unregister(oqa::ITracer::Id);
    EXPECT_EQ(ThrownResult([&] { fc::storage::CreateCategoryLocalizator(parameters); }),
              oqa::eNotFound);
}

}  // namespace
}  // namespace fc::testing
