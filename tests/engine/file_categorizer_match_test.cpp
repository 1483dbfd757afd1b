/*
 * Checks how one categorizer object matches file descriptions against the category tree it was
 * given. Most tests install a tree with Set, ask by file name through MatchIds and BestId, and
 * compare category ids, so order and ties are checked along with membership. The fixture's tracer
 * is shared state: tests that read trace lines clear it first and then count or search what the
 * calls wrote. Further tests cover the result cache, the five interface versions, parallel calls,
 * interface lookup and the object before categories are set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "categorizer_fixture.h"

namespace fc::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with a categorizer that
// has no categories until Set is called.
class CategorizerMatch : public CategorizerFixture {
protected:
    // A failed ASSERT here only returns from Set; the calling test goes on, now with whatever
    // categories were in place before.
    void Set(const std::vector<CategorySpec>& specs) {
        ASSERT_EQ(m_categorizer->SetCategories(Categories(specs).Get()), oqa::sOk);
    }
    // The ids MatchCategories hands out for a file of that name, empty for "False".
    std::vector<CategoryId> MatchIds(std::u16string_view fileName) {
        FileInfo5 file;
        file.fileName = fileName;
        oqa::Ptr<oqa::IEnumerator> matches;
        const oqa::result_t rc = m_categorizer->MatchCategories(file, matches.Ref());
        EXPECT_TRUE(rc == oqa::sOk || rc == oqa::sFalse) << rc;
        // Result code and out-pointer must agree: an enumerator comes with sOk and none comes with
        // sFalse. In the second case IdsOf is called with null.
        EXPECT_EQ(rc == oqa::sOk, static_cast<bool>(matches));
        return IdsOf(matches.Get());
    }
    // Returns nullopt for no match, so a missing answer can't be confused with a category whose id
    // happens to be a default one.
    std::optional<CategoryId> BestId(std::u16string_view fileName) {
        FileInfo5 file;
        file.fileName = fileName;
        oqa::Ptr<ICategory> best;
        const oqa::result_t rc = m_categorizer->MatchBestCategory(file, best.Ref());
        if (rc == oqa::sFalse) {
            EXPECT_FALSE(best);
            return std::nullopt;
        }
        EXPECT_EQ(rc, oqa::sOk);
        CategoryId id;
        EXPECT_EQ(best->GetId(&id), oqa::sOk);
        return id;
    }
    // The comparison is on the whole text, so this must follow the traced format to the letter.
    // size is the number of matches and fromCache is 1 when the answer came from the result cache,
    // otherwise 0.
    std::string MatchLine(int size, int fromCache) const {
        return "Match categories size: " + std::to_string(size) +
               ", FoundInCache: " + std::to_string(fromCache) +
               ", cache file: " + m_cachePath.string();
    }

    // Members are initialized after the base class, so MakeCategorizer can already use what
    // CategorizerFixture has constructed.
    const oqa::Ptr<IFileCategorizer5> m_categorizer = MakeCategorizer();
};

TEST_F(CategorizerMatch, OrdersByWeightThenIdAndPicksTheBest) {
    const auto a = FileNameIs(u"a.exe");
    // Tree order differs from id order on purpose.
    Set({{Id(9), {{5, a}}},
         {Id(4), {{7, a}}},
         {Id(2), {{5, a}}},
         {Id(7), {{-1, FileNameIs(u"b.exe")}, {3, a}}},
         {Id(3), {{0, FileNameIs(u"b.exe")}}}});

    // Weight 7 puts Id(4) first, the tie at weight 5 is settled by the lower id, Id(2) before
    // Id(9), and Id(7) comes last because only its weight 3 rule matches this name.
    EXPECT_EQ(MatchIds(u"a.exe"), (std::vector{Id(4), Id(2), Id(9), Id(7)}));
    EXPECT_EQ(BestId(u"a.exe"), Id(4));
    // -1 is stored as 0xFFFFFFFF and ranks above everything; weight 0 still matches.
    EXPECT_EQ(MatchIds(u"b.exe"), (std::vector{Id(7), Id(3)}));
    EXPECT_EQ(BestId(u"b.exe"), Id(7));
}

TEST_F(CategorizerMatch, BestOfEqualWeightsIsTheFirstInTheCacheFile) {
    const auto a = FileNameIs(u"a.exe");
    // The same tie gets two answers: the list of matches sorts equal weights by id and gives 2, 9,
    // while the best match keeps tree order and gives 9, which was set first.
    Set({{Id(9), {{5, a}}}, {Id(2), {{5, a}}}});
    EXPECT_EQ(MatchIds(u"a.exe"), (std::vector{Id(2), Id(9)}));
    EXPECT_EQ(BestId(u"a.exe"), Id(9));
}

TEST_F(CategorizerMatch, ExclusionWinsAndEveryRuleCounts) {
    const auto a = FileNameIs(u"a.exe");
    // The exclusion rule has weight 0 against an inclusion of weight 5 and still removes Id(1), so
    // weights play no part in exclusion.
    Set({{Id(1), {{5, a}}, {{0, FileNameIs(u"a.exe")}}},
         // The later rule of higher weight counts although an earlier one matched.
         {Id(2), {{1, a}, {8, FileNameIs(u"other")}, {6, a}}},
         // A parent is not a match because its child matched.
         {Id(3), {{9, FileNameIs(u"never")}}, {}, {Id(2)}},
         // Without rules nothing matches.
         {Id(4), {}}});
    EXPECT_EQ(MatchIds(u"a.exe"), (std::vector{Id(2)}));
    // File names are compared without regard to case, so the upper-case name gives the same
    // answer.
    EXPECT_EQ(MatchIds(u"A.EXE"), (std::vector{Id(2)}));
    EXPECT_EQ(BestId(u"a.exe"), Id(2));
}

TEST_F(CategorizerMatch, NoMatchIsFalseAndLeavesTheOutParameterAlone) {
    Set({{Id(1), {{5, FileNameIs(u"a.exe")}}}});
    FileInfo5 file;
    file.fileName = u"z.exe";
    // A made-up address that is only compared, never followed. Raw pointers are used instead of
    // oqa::Ptr so that nothing tries to release it.
    auto* sentinel = reinterpret_cast<oqa::IEnumerator*>(0x1234);
    oqa::IEnumerator* matches = sentinel;
    EXPECT_EQ(m_categorizer->MatchCategories(file, &matches), oqa::sFalse);
    EXPECT_EQ(matches, sentinel);
    auto* bestSentinel = reinterpret_cast<ICategory*>(0x1234);
    ICategory* best = bestSentinel;
    EXPECT_EQ(m_categorizer->MatchBestCategory(file, &best), oqa::sFalse);
    EXPECT_EQ(best, bestSentinel);
}

TEST_F(CategorizerMatch, ResultCacheAnswersRepeatsAndEvictsTheLeastRecentlyUsed) {
    Set({{Id(1), {{5, FileNameIs(u"f0")}}}});
    // Drops the lines traced so far, so that the indexes below count from the first match.
    m_tracer->Clear();
    EXPECT_EQ(MatchIds(u"f0"), std::vector{Id(1)});
    EXPECT_EQ(MatchIds(u"F0"), std::vector{Id(1)});  // folds to the same record
    // 32 more distinct records push f0 out.
    for (int n = 1; n <= 32; ++n)
        EXPECT_TRUE(MatchIds(u"f" + oqa::Utf8ToUtf16OrThrow(std::to_string(n))).empty());
    // f32 was the last record added, so it is still cached. An empty result is cached like any
    // other.
    EXPECT_EQ(MatchIds(u"f32"), std::vector<CategoryId>{});
    // f0 has to be worked out again, which shows as a miss in the last trace line.
    EXPECT_EQ(MatchIds(u"f0"), std::vector{Id(1)});

    const auto lines = m_tracer->LinesAt(800);
    // One line per call: 2 for f0 and F0, 32 for f1 to f32, then 2 repeats, 36 in all. ASSERT
    // stops the test here, since the subscripts below would otherwise run past the end.
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0], MatchLine(1, 0));
    EXPECT_EQ(lines[1], MatchLine(1, 1));
    EXPECT_EQ(lines[2], MatchLine(0, 0));
    // Index 34 is the repeated f32: no matches, found in the cache. Index 33 was its first,
    // uncached call.
    EXPECT_EQ(lines[34], MatchLine(0, 1));
    EXPECT_EQ(lines[35], MatchLine(1, 0));
}

TEST_F(CategorizerMatch, EveryDescriptionVersionThroughItsInterface) {
    // Each category's weight equals its id number, so the expected lists simply run from the
    // highest id down.
    Set({{Id(1), {{1, FileNameIs(u"a.exe")}}},
         {Id(2), {{2, StringIs(string_field::CertificateIssuer, u"issuer")}}},
         {Id(3), {{3, StringIs(string_field::CertificateSubject, u"subject")}}},
         {Id(4), {{4, NumberIs(number_field::RepStatus, 2)}}},
         {Id(5), {{5, InCategory(Id(0x42))}}},
         // Defaults of what a version does not carry.
         {Id(6), {{6, NumberIs(number_field::RepStatus, 255)}}}});

    FileInfo5 file;
    file.fileName = u"A.exe";
    file.certificateIssuer = u"Issuer";
    file.certificateSubject = u"SUBJECT";
    file.repStatus = 2;
    file.categoryIds = {Id(0x41), Id(0x42)};

    struct Case {
        oqa::InterfaceId iid;
        std::vector<CategoryId> expected;
    };
    // Versions 1 to 3 don't carry repStatus, so its default 255 matches Id(6) although the file
    // says 2. From version 4 on the real value is seen and Id(4) takes its place. Only version 5
    // sees categoryIds.
    const Case cases[] = {
        {IFileCategorizer::Id, {Id(6), Id(1)}},
        {IFileCategorizer2::Id, {Id(6), Id(2), Id(1)}},
        {IFileCategorizer3::Id, {Id(6), Id(3), Id(2), Id(1)}},
        {IFileCategorizer4::Id, {Id(4), Id(3), Id(2), Id(1)}},
        {IFileCategorizer5::Id, {Id(5), Id(4), Id(3), Id(2), Id(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iid);
        oqa::Ptr<oqa::IEnumerator> matches;
        oqa::Ptr<ICategory> best;
        void* raw = nullptr;
        ASSERT_EQ(m_categorizer->QueryInterface(c.iid, &raw), oqa::sOk);
        oqa::result_t all = 0, one = 0;
        // The void pointer may only be cast back to the interface that was asked for, hence a
        // branch per version. Adopt takes over the reference QueryInterface returned instead of
        // adding another.
        switch (c.iid) {
            case IFileCategorizer::Id: {
                auto i = oqa::Ptr<IFileCategorizer>::Adopt(static_cast<IFileCategorizer*>(raw));
                all = i->MatchCategories(file, matches.Ref());
                one = i->MatchBestCategory(file, best.Ref());
                break;
            }
            case IFileCategorizer2::Id: {
                auto i = oqa::Ptr<IFileCategorizer2>::Adopt(static_cast<IFileCategorizer2*>(raw));
                all = i->MatchCategories(file, matches.Ref());
                one = i->MatchBestCategory(file, best.Ref());
                break;
            }
            case IFileCategorizer3::Id: {
                auto i = oqa::Ptr<IFileCategorizer3>::Adopt(static_cast<IFileCategorizer3*>(raw));
                all = i->MatchCategories(file, matches.Ref());
                one = i->MatchBestCategory(file, best.Ref());
                break;
            }
            case IFileCategorizer4::Id: {
                auto i = oqa::Ptr<IFileCategorizer4>::Adopt(static_cast<IFileCategorizer4*>(raw));
                all = i->MatchCategories(file, matches.Ref());
                one = i->MatchBestCategory(file, best.Ref());
                break;
            }
            // Serves version 5, the one row of the table without its own case. A new row needs a
            // branch of its own, or it would be cast to the wrong type here.
            default: {
                auto i = oqa::Ptr<IFileCategorizer5>::Adopt(static_cast<IFileCategorizer5*>(raw));
                all = i->MatchCategories(file, matches.Ref());
                one = i->MatchBestCategory(file, best.Ref());
                break;
            }
        }
        ASSERT_EQ(all, oqa::sOk);
        ASSERT_EQ(one, oqa::sOk);
        EXPECT_EQ(IdsOf(matches.Get()), c.expected);
        CategoryId bestId;
        ASSERT_EQ(best->GetId(&bestId), oqa::sOk);
        // Weights are distinct, so the best match must be the head of the full list.
        EXPECT_EQ(bestId, c.expected.front());
    }
}

TEST_F(CategorizerMatch, ConcurrentMatchesOnOneObject) {
    std::vector<CategorySpec> specs;
    for (std::uint8_t i = 0; i < 40; ++i) {
        // An odd f has the matching vendor and gets all 40 categories, 39 down to 0. An even f is
        // decided by name alone: for "fa" ids 0, 7, 14, 21, 28 and 35 match with weights 0, 1, 2,
        // 0, 1, 2, giving 14, 35, 7, 28, 0, 21.
        specs.push_back({Id(i),
                         {{i, StringIs(string_field::VendorName, u"vendor")},
                          {i % 3, FileNameIs(u"f" + std::u16string(1, u'a' + i % 7))}}});
    }
    Set(specs);
    m_tracer->Clear();

    // Expected answers, computed one at a time first.
    std::vector<std::vector<CategoryId>> expected;
    for (int f = 0; f < 50; ++f) {
        FileInfo5 file;
        // Names run over nine letters but rules over seven, so some files match nothing: f = 8
        // gives "fi" with vendor "other".
        file.fileName = u"f" + std::u16string(1, static_cast<char16_t>(u'a' + f % 9));
        file.vendorName = f % 2 ? u"VENDOR" : u"other";
        // No rule reads repStatus, so it makes the records distinct without changing the answers.
        file.repStatus = static_cast<std::uint32_t>(f);  // 50 records: the cache churns
        oqa::Ptr<oqa::IEnumerator> matches;
        m_categorizer->MatchCategories(file, matches.Ref());
        expected.push_back(IdsOf(matches.Get()));
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads are starting. The rest
        // is shared by reference, and expected is only read from here on.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // 7 and 50 share no factor, so each thread meets all 50 files every 50 rounds. t *
                // 13 staggers them: thread 0 starts 0, 7, 14 and thread 1 starts 13, 20, 27.
                const int f = (round * 7 + t * 13) % 50;
                FileInfo5 file;
                file.fileName = u"f" + std::u16string(1, static_cast<char16_t>(u'a' + f % 9));
                file.vendorName = f % 2 ? u"VENDOR" : u"other";
                file.repStatus = static_cast<std::uint32_t>(f);
                oqa::Ptr<oqa::IEnumerator> matches;
                const oqa::result_t rc = m_categorizer->MatchCategories(file, matches.Ref());
                if ((rc != oqa::sOk && rc != oqa::sFalse) || IdsOf(matches.Get()) != expected[f])
                    ++mismatches;
            }
        });
    }
    // Joining comes before the count is read and before the locals the threads refer to go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(m_tracer->LinesAt(300), std::vector<std::string>{});
}

TEST_F(CategorizerMatch, InterfaceTableAndReservedSlots) {
    void* raw = nullptr;
    const oqa::InterfaceId answered[] = {0,          0x9A065271, 0x3D4DF9F5, 0x4A4AC963,
                                         0xD42E5CC0, 0xA3296C56, 0xC79975A4, 0xA77231E6};
    for (const oqa::InterfaceId iid : answered) {
        ASSERT_EQ(m_categorizer->QueryInterface(iid, &raw), oqa::sOk) << iid;
        // A successful QueryInterface hands over a reference, which has to be given back for each
        // id.
        static_cast<oqa::IObject*>(raw)->Release();
    }
    EXPECT_EQ(m_categorizer->QueryInterface(0x9EE4629E, &raw), oqa::eNoInterface);

    auto primary = oqa::TryQuery<IFileCategorizer>(m_categorizer.Get());
    auto object = oqa::TryQuery<oqa::IObject>(m_categorizer.Get());
    // Asking for IObject yields the IObject base of IFileCategorizer, so that address can stand
    // for the identity of the object.
    EXPECT_EQ(static_cast<oqa::IObject*>(primary.Get()), object.Get());

    // Before and after categories are set.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(primary->Reserved6(), oqa::eNotImplemented);
        EXPECT_EQ(primary->Reserved9(), oqa::eNotImplemented);
        EXPECT_EQ(oqa::TryQuery<IFileCategorizer2>(primary.Get())->Reserved6(),
                  oqa::eNotImplemented);
        EXPECT_EQ(oqa::TryQuery<IFileCategorizer3>(primary.Get())->Reserved9(),
                  oqa::eNotImplemented);
        EXPECT_EQ(oqa::TryQuery<IFileCategorizer4>(primary.Get())->Reserved9(),
                  oqa::eNotImplemented);
        // Runs at the end of the round, so round 0 sees the object without categories and round 1
        // sees it with an empty set.
        Set({});
    }
}

TEST_F(CategorizerMatch, EverythingButSettingIsNotInitializedAtFirst) {
    FileInfo5 file;
    oqa::Ptr<oqa::IEnumerator> enumerator;
    oqa::Ptr<ICategory> category;
    EXPECT_EQ(m_categorizer->MatchCategories(file, enumerator.Ref()), oqa::eNotInitialized);
    EXPECT_EQ(m_categorizer->MatchBestCategory(file, category.Ref()), oqa::eNotInitialized);
    // The source and lookup interfaces belong to the same object and so report the same missing
    // state.
    auto source = oqa::TryQuery<ICategorySource>(m_categorizer.Get());
    EXPECT_EQ(source->GetCategories(enumerator.Ref()), oqa::eNotInitialized);
    auto lookup = oqa::TryQuery<ICategoryLookup>(m_categorizer.Get());
    EXPECT_EQ(lookup->GetCategoryById(Id(1), category.Ref()), oqa::eNotInitialized);
    EXPECT_EQ(lookup->GetCategoriesByIds({Id(1)}, enumerator.Ref()), oqa::eNotInitialized);
    // The refused calls must leave the out-pointers null.
    EXPECT_FALSE(enumerator);
    EXPECT_FALSE(category);
    EXPECT_TRUE(m_tracer->Contains(300, "No categories"));
}

}  // namespace
}  // namespace fc::testing
