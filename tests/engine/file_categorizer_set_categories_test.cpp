/*
 * Drives SetCategories and checks what a successful, refused or failing call leaves behind in the
 * cache file, the result cache, the trace and the objects already handed out. Tests make a
 * categorizer through the fixture, feed it an enumerator built from category specs, then observe
 * it from outside: through matches, lookups, saved state, trace lines or raw bytes of the file.
 * The tracer gathers lines across calls, so it is cleared before a step whose own lines matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "categorizer_fixture.h"
#include "framework/errors.h"
#include "framework/object_model.h"
#include "oqa/creation_parameters.h"

namespace fc::testing {
namespace {

class CategorizerSetCategories : public CategorizerFixture {
protected:
    // Copies with memcpy, so the offset need not be aligned, and reads in the machine's byte
    // order. Nothing checks the range: offset + 4 must not exceed the buffer size.
    std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) const {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    // The tag of the first rule's expression of the first category in the cache file.
    std::uint32_t FirstRuleTag() const {
        const auto bytes = CacheBytes();
        // The word at byte 32 is itself an offset from the start of the file. If it holds 100, the
        // tag is read from bytes 108 to 111.
        const std::uint32_t ruleList = U32At(bytes, 28 + 4);
        return U32At(bytes, ruleList + 8);
    }
};

TEST_F(CategorizerSetCategories, TracesTheStepsAndCountsTheCategories) {
    const auto categorizer = MakeCategorizer();
    ASSERT_EQ(categorizer->SetCategories(
                  Categories({{Id(1), {{1, FileNameIs(u"a")}}}, {Id(2), {}}, {Id(3), {}}}).Get()),
              oqa::sOk);
    const auto lines = m_tracer->LinesAt(700);
    const std::vector<std::string> expectedPrefixes = {
        "Feature app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary is disabled",
        "Setting categories to file categorizer. cache file: " + m_cachePath.string(),
        "Write cache header: signature: 4229051644, version: 2, contentId: ",
        "Write categories",
        "Build category tree",
        "Category tree is built. Number of categories: 3",
    };
    std::size_t next = 0;
    // Matches the prefixes as an ordered subsequence: unrelated lines in between are skipped, but
    // a step traced too early is not counted, so next then stops short of 6.
    for (const std::string& line : lines) {
        if (next < expectedPrefixes.size() && line.starts_with(expectedPrefixes[next]))
            ++next;
    }
    // The streamed message is evaluated just when the comparison fails, and next is then below 6,
    // so the index stays in range.
    EXPECT_EQ(next, expectedPrefixes.size()) << "missing: " << expectedPrefixes[next];
}

TEST_F(CategorizerSetCategories, NullCategoriesAreRefused) {
    const auto categorizer = MakeCategorizer();
    EXPECT_EQ(categorizer->SetCategories(nullptr), oqa::eInvalidArgument);
    FileInfo5 file;
    oqa::Ptr<oqa::IEnumerator> none;
    EXPECT_EQ(categorizer->MatchCategories(file, none.Ref()), oqa::eNotInitialized);
    EXPECT_FALSE(std::filesystem::exists(m_cachePath));
}

TEST_F(CategorizerSetCategories, ABadChildLinkFailsAfterWritingAndKeepsEverything) {
    const auto categorizer = MakeCategorizer();
    ASSERT_EQ(categorizer->SetCategories(Categories({{Id(1), {{1, FileNameIs(u"a")}}}}).Get()),
              oqa::sOk);
    std::vector<std::uint8_t> before;
    ASSERT_EQ(categorizer->SaveState(&before), oqa::sOk);
    EXPECT_EQ(MatchIds(*categorizer, u"a"), std::vector{Id(1)});  // now cached

    // The first spec lists category 2 as its own child; the second names a child 7 that is not in
    // the list. Both carry a rule for the same file name, so a wrongly adopted set would answer
    // Id(2) below.
    const std::vector<std::vector<CategorySpec>> broken = {
        {{Id(2), {{1, FileNameIs(u"a")}}, {}, {Id(2)}}},
        {{Id(2), {{1, FileNameIs(u"a")}}, {}, {Id(7)}}, {Id(3), {}}},
    };
    for (const auto& specs : broken) {
        m_tracer->Clear();
        EXPECT_EQ(categorizer->SetCategories(Categories(specs).Get()),
                  oqa::eExceptionWithoutResult);
        EXPECT_TRUE(m_tracer->Contains(700, "Build category tree"));  // the file was written
        std::vector<std::uint8_t> after;
        ASSERT_EQ(categorizer->SaveState(&after), oqa::sOk);
        EXPECT_EQ(after, before);
        EXPECT_EQ(MatchIds(*categorizer, u"a"), std::vector{Id(1)});
        // A hit proves more than the right answer: the result stored before the failing calls is
        // still there, so a failed replacement must not empty the result cache.
        EXPECT_TRUE(m_tracer->Contains(800, "FoundInCache: 1"));
    }
}

TEST_F(CategorizerSetCategories, ReplacingTheCategoriesEmptiesTheResultCache) {
    const auto categorizer = MakeCategorizer();
    ASSERT_EQ(categorizer->SetCategories(Categories({{Id(1), {{1, FileNameIs(u"a")}}}}).Get()),
              oqa::sOk);
    EXPECT_EQ(MatchIds(*categorizer, u"a"), std::vector{Id(1)});

    // An enumerator handed out before the replacement still walks the old categories.
    oqa::Ptr<oqa::IEnumerator> old;
    ASSERT_EQ(oqa::TryQuery<ICategorySource>(categorizer.Get())->GetCategories(old.Ref()),
              oqa::sOk);

    ASSERT_EQ(categorizer->SetCategories(Categories({{Id(2), {{1, FileNameIs(u"a")}}}}).Get()),
              oqa::sOk);
    // Removes the lines of the first match, so the FoundInCache line checked below belongs to the
    // match after the replacement.
    m_tracer->Clear();
    EXPECT_EQ(MatchIds(*categorizer, u"a"), std::vector{Id(2)});
    EXPECT_TRUE(m_tracer->Contains(800, "FoundInCache: 0"));
    EXPECT_EQ(IdsOf(old.Get()), std::vector{Id(1)});
}

TEST_F(CategorizerSetCategories, TheSameCategoryObjectsTwiceKeepTheirRules) {
    const auto categorizer = MakeCategorizer();
    const auto categories = Categories({{Id(1), {{1, FileNameIs(u"a")}, {2, FileNameIs(u"b")}}}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // With the conversion switch off, SetCategories reads from the enumerator's current
        // position, so the second round needs this rewind to see the category that round 0 has
        // already consumed.
        ASSERT_EQ(categories->Reset(), oqa::sOk);
        ASSERT_EQ(categorizer->SetCategories(categories.Get()), oqa::sOk);
        EXPECT_EQ(MatchIds(*categorizer, u"b"), std::vector{Id(1)});
    }
}

TEST_F(CategorizerSetCategories, ConversionSwitchDecidesWhereTheEnumeratorStarts) {
    const auto p = FileNameIs(u"a");
    const auto q = StringIs(string_field::VendorName, u"v");
    const auto r = StringIs(string_field::ProductName, u"p");
    // Category 1 nests two binary Ands, (p and q) and r, which conversion flattens into one node.
    // Category 2 reuses the same p object, so the shared expression has to stay usable in both.
    const std::vector<CategorySpec> specs = {
        {Id(1), {{1, And(And(p.Get(), q.Get()).Get(), r.Get())}}},
        {Id(2), {{1, p}}},
    };
    FileInfo5 file;
    file.fileName = u"a";
    file.vendorName = u"v";
    file.productName = u"p";

    // The unconverted case must run first: once enabled, the feature is not switched off again in
    // the loop.
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert);
        if (convert)
            m_features->Enable(std::u16string_view(kConvertToNaryFeature));
        const auto categorizer = MakeCategorizer();
        const auto categories = Categories(specs);
        // Consuming category 1 is what separates the two cases: without conversion the write
        // carries on from category 2, with conversion it covers the list from the beginning.
        ASSERT_EQ(categories->MoveNext(), oqa::sOk);  // stands on the first category
        ASSERT_EQ(categorizer->SetCategories(categories.Get()), oqa::sOk);

        oqa::Ptr<oqa::IEnumerator> all;
        ASSERT_EQ(oqa::TryQuery<ICategorySource>(categorizer.Get())->GetCategories(all.Ref()),
                  oqa::sOk);
        if (!convert) {
            // Only what follows the enumerator's position is written.
            EXPECT_EQ(IdsOf(all.Get()), std::vector{Id(2)});
            continue;
        }
        EXPECT_EQ(IdsOf(all.Get()), (std::vector{Id(1), Id(2)}));
        EXPECT_EQ(FirstRuleTag(), 10u);  // AndN(p, q, r)
        oqa::Ptr<oqa::IEnumerator> matches;
        ASSERT_EQ(categorizer->MatchCategories(file, matches.Ref()), oqa::sOk);
        EXPECT_EQ(IdsOf(matches.Get()), (std::vector{Id(1), Id(2)}));
        EXPECT_TRUE(m_tracer->Contains(
            700,
            "Feature app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary is "
            "enabled"));
    }
}

TEST_F(CategorizerSetCategories, LookupsById) {
    const auto categorizer = MakeCategorizer();
    ASSERT_EQ(categorizer->SetCategories(
                  Categories({{Id(1), {}}, {Id(2), {}, {}, {}, u"Two"}, {Id(3), {}}}).Get()),
              oqa::sOk);
    const auto lookup = oqa::TryQuery<ICategoryLookup>(categorizer.Get());

    oqa::Ptr<ICategory> two;
    ASSERT_EQ(lookup->GetCategoryById(Id(2), two.Ref()), oqa::sOk);
    std::u16string name;
    EXPECT_EQ(two->GetName(&name), oqa::sOk);
    EXPECT_EQ(name, u"Two");
    EXPECT_EQ(two->GetDescription(&name), oqa::sOk);
    EXPECT_EQ(name, u"Two description");

    oqa::Ptr<oqa::IEnumerator> found;
    // The result follows the request, not the order in which the categories were set: 3, 3, 1
    // comes back unsorted, with its duplicate.
    ASSERT_EQ(lookup->GetCategoriesByIds({Id(3), Id(3), Id(1)}, found.Ref()), oqa::sOk);
    EXPECT_EQ(IdsOf(found.Get()), (std::vector{Id(3), Id(3), Id(1)}));

    oqa::Ptr<ICategory> missing;
    EXPECT_EQ(lookup->GetCategoryById(Id(4, 0xab), missing.Ref()), oqa::eNotFound);
    EXPECT_FALSE(missing);
    EXPECT_TRUE(m_tracer->Contains(
        300, "Couldn't find category with ID: 04000000-0000-0000-0000-0000000000ab"));
    oqa::Ptr<oqa::IEnumerator> none;
    // One unknown id fails the whole request: Id(1) exists, but no partial enumerator is returned.
    EXPECT_EQ(lookup->GetCategoriesByIds({Id(1), Id(4)}, none.Ref()), oqa::eNotFound);
    EXPECT_FALSE(none);
}

TEST_F(CategorizerSetCategories, HandedOutObjectsOutliveTheCategorizer) {
    const std::uint32_t before = oqa::LiveObjectCount();
    oqa::Ptr<oqa::IEnumerator> matches;
    {
        const auto categorizer = MakeCategorizer();
        ASSERT_EQ(categorizer->SetCategories(Categories({{Id(1), {{1, FileNameIs(u"a")}}}}).Get()),
                  oqa::sOk);
        FileInfo5 file;
        file.fileName = u"a";
        ASSERT_EQ(categorizer->MatchCategories(file, matches.Ref()), oqa::sOk);
    }
    // The categorizer pointer is gone, yet the enumerator keeps objects alive. Once it is released
    // too, the count must fall back to its start, which a reference cycle would prevent.
    EXPECT_GT(oqa::LiveObjectCount(), before);
    EXPECT_EQ(IdsOf(matches.Get()), std::vector{Id(1)});
    matches = nullptr;
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

TEST_F(CategorizerSetCategories, ConstructionNeedsSettingsAndServices) {
    const std::uint32_t before = oqa::LiveObjectCount();
    oqa::CreationParameters parameters;
    parameters.serviceLocator = m_locator.Get();
    try {
        CreateFileCategorizerObject(parameters);
        ADD_FAILURE() << "created without settings";
    } catch (...) {
        // ResultFromCurrentException works on the exception being handled, so it has to be called
        // inside the catch block.
        EXPECT_EQ(oqa::ResultFromCurrentException(nullptr), oqa::eSettingsRequired);
    }

    const FileCategorizerSettings settings{CachePath(), 0};
    // The parameters hold a pointer to this local, so the settings must stay alive through the
    // later creations in the loop.
    parameters.settings = &settings;
    EXPECT_TRUE(CreateFileCategorizerObject(parameters));

    // Each round registers all four services and takes one away, so the failure can be put down to
    // that single service.
    for (const oqa::InterfaceId missing :
         {oqa::ITracer::Id, oqa::IAllocator::Id, oqa::ISerializer::Id, ICategoryFactory::Id}) {
        SCOPED_TRACE(missing);
        auto locator = oqa::MakeObject<host::ServiceLocator>();
        locator->Register<oqa::ITracer>(m_tracer.Get());
        locator->Register<oqa::IAllocator>(m_allocator);
        locator->Register<oqa::ISerializer>(m_serializer);
        locator->Register<ICategoryFactory>(m_categoryFactory);
        locator->Unregister(missing);
        parameters.serviceLocator = locator.Get();
        try {
            CreateFileCategorizerObject(parameters);
            ADD_FAILURE() << "created";
        } catch (...) {
            EXPECT_EQ(oqa::ResultFromCurrentException(nullptr), oqa::eNotFound);
        }
        locator->Clear();
    }
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

}  // namespace
}  // namespace fc::testing
