/*
 * Checks that categories survive as a small saved state plus a cache file: SetCategories writes
 * the file, SaveState yields bytes with its path and content id, and RestoreState in another
 * object rebuilds the tree from the file if the two agree. The categorizers of a test share one
 * cache path, so a later SetCategories overwrites what an earlier object wrote, and the order of
 * calls decides which state is still current. The failure tests spoil the state or the file and
 * check that the receiving object stays as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "categorizer_fixture.h"

namespace fc::testing {
namespace {

class CategorizerState : public CategorizerFixture {
protected:
    std::vector<CategorySpec> Specs() const {
        // Both categories match a.exe, 1 through its rule numbered 5 and 2 through its rule
        // numbered 7, while b.exe matches 2 alone. Category 2 is also the child of 1.
        return {{Id(1), {{5, FileNameIs(u"a.exe")}}, {}, {Id(2)}, u"One"},
                {Id(2), {{7, FileNameIs(u"a.exe")}, {1, FileNameIs(u"b.exe")}}, {}, {}, u"Two"}};
    }
    std::vector<std::uint8_t> Save(IFileCategorizer5& categorizer) {
        std::vector<std::uint8_t> state{1, 2, 3};  // replaced, not appended to
        // An EXPECT is needed because the fatal ASSERT macros return without a value, which does
        // not compile in a function that returns one.
        EXPECT_EQ(categorizer.SaveState(&state), oqa::sOk);
        return state;
    }
    std::vector<CategoryId> AllIds(IFileCategorizer5& categorizer) {
        oqa::Ptr<oqa::IEnumerator> all;
        oqa::TryQuery<ICategorySource>(&categorizer)->GetCategories(all.Ref());
        return IdsOf(all.Get());
    }
};

TEST_F(CategorizerState, ANewObjectRestoresFromTheCacheFileAlone) {
    std::vector<std::uint8_t> state;
    {
        // The scope ends this categorizer before the second is made, so the state bytes and the
        // file are all that passes between them.
        const auto first = MakeCategorizer();
        ASSERT_EQ(first->SetCategories(Categories(Specs()).Get()), oqa::sOk);
        state = Save(*first);
    }
    const std::vector<std::uint8_t> file = CacheBytes();
    const CategorizerState2 saved = Deserialize(state);
    EXPECT_EQ(saved.filePath, CachePath());
    // The content id is the 16 bytes at offsets 8 to 23 of the file, behind the signature and
    // version.
    EXPECT_EQ(saved.contentId, std::vector<std::uint8_t>(file.begin() + 8, file.begin() + 24));

    // Drops the first object's lines, so the "Saving state" line checked at the end has to come
    // from the second one.
    m_tracer->Clear();
    const auto second = MakeCategorizer();
    ASSERT_EQ(second->RestoreState(state), oqa::sOk);
    // The order is part of the check: the match through rule number 7 precedes the one through 5,
    // the reverse of the order that AllIds returns below.
    EXPECT_EQ(MatchIds(*second, u"a.exe"), (std::vector{Id(2), Id(1)}));
    EXPECT_EQ(MatchIds(*second, u"b.exe"), (std::vector{Id(2)}));
    EXPECT_EQ(AllIds(*second), (std::vector{Id(1), Id(2)}));
    // It saves the same state again.
    EXPECT_EQ(Save(*second), state);

    oqa::Ptr<ICategory> one;
    ASSERT_EQ(oqa::TryQuery<ICategoryLookup>(second.Get())->GetCategoryById(Id(1), one.Ref()),
              oqa::sOk);
    std::u16string name;
    EXPECT_EQ(one->GetName(&name), oqa::sOk);
    EXPECT_EQ(name, u"One");
    oqa::Ptr<oqa::IEnumerator> children;
    ASSERT_EQ(oqa::TryQuery<ICategory2>(one.Get())->GetChildren(children.Ref()), oqa::sOk);
    EXPECT_EQ(IdsOf(children.Get()), std::vector{Id(2)});

    std::string contentId;
    // Renders the id as decimal bytes with no separator ahead of the first: bytes 1, 0, 255 give
    // "1, 0, 255".
    for (std::size_t i = 8; i < 24; ++i)
        contentId += (i > 8 ? ", " : "") + std::to_string(file[i]);
    const std::string path = m_cachePath.string();
    const std::string description = "cache file path: " + path + ", contentId: " + contentId;
    EXPECT_TRUE(m_tracer->Contains(
        700, "Restoring state of file categorizer: " + description + ". Cache file: " + path));
    EXPECT_TRUE(m_tracer->Contains(
        700,
        "State of file categorizer restored. Category tree is built. Number of categories: 2"));
    EXPECT_TRUE(m_tracer->Contains(700, "Saving state of file categorizer: " + description));
}

// Files of several runs of the file's units, each run written and sent to disk on its own; a
// smaller set written over a larger one leaves the file at its length, with the old bytes
// behind the new ones. Each restores as it was written.
TEST_F(CategorizerState, LargeFilesAndFilesWrittenOverThemRestore) {
    const std::u16string padding(700, u'x');
    const auto specs = [&](int count) {
        std::vector<CategorySpec> list;
        for (int i = 0; i < count; ++i) {
            // The characters around the padding keep the names distinct: i % 26 picks the second
            // and i / 26 the last, so 29 gives "nd", the padding and "b". Indexes from 676 on run
            // past 'z', which does no harm to uniqueness.
            const std::u16string name = u"n" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                        padding + std::u16string(1, char16_t(u'a' + i / 26));
            // The index is split over two id bytes, since one holds 256 values: 999 becomes
            // Id(231, 3).
            list.push_back(
                {Id(static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256)),
                 {{1, FileNameIs(name)}}});
        }
        return list;
    };
    const auto writer = MakeCategorizer();
    // One writer serves all rounds, so each file goes over the one before; each reader is new and
    // starts from the state and the file alone.
    for (const int count : {1000, 30, 1200}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(writer->SetCategories(Categories(specs(count)).Get()), oqa::sOk);
        const auto reader = MakeCategorizer();
        ASSERT_EQ(reader->RestoreState(Save(*writer)), oqa::sOk);
        EXPECT_EQ(AllIds(*reader).size(), static_cast<std::size_t>(count));
        const int last = count - 1;
        const std::u16string name = u"n" + std::u16string(1, char16_t(u'a' + last % 26)) + padding +
                                    std::u16string(1, char16_t(u'a' + last / 26));
        EXPECT_EQ(MatchIds(*reader, name), std::vector{Id(static_cast<std::uint8_t>(last % 256),
                                                          static_cast<std::uint8_t>(last / 256))});
    }
}

TEST_F(CategorizerState, RestoreAcceptsOnlyTheMatchingFileAndState) {
    struct Case {
        const char* name;
        // The state to restore, made from the writer's saved state.
        std::function<std::vector<std::uint8_t>(const CategorizerState2&)> state;
        std::function<void()> damage;  // of the cache file, after it was written
        oqa::result_t expected;        // 1: any failure
    };
    // Turns the letters a to z among the last six characters into upper case; the path must have
    // at least six characters.
    const auto upperTail = [](std::u16string path) {
        std::transform(path.end() - 6, path.end(), path.end() - 6, [](char16_t c) {
            return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        });
        return path;
    };
    const Case cases[] = {
        {"as saved", [&](const auto& s) { return Serialize(s); }, {}, oqa::sOk},
        {"path differing in case",
         [&](const auto& s) {
             // The path comparison is exact, and a mismatch has its own code, unlike the header
             // and content id cases below.
             return Serialize({upperTail(s.filePath), s.contentId});
         },
         {},
         oqa::eInvalidPathName},
        {"signature", [&](const auto& s) { return Serialize(s); }, [&] { PatchCache(0, {0xFD}); },
         oqa::eInvalidArgument},
        {"version 1", [&](const auto& s) { return Serialize(s); }, [&] { PatchCache(4, {1}); },
         oqa::eInvalidArgument},
        {"15-byte content id",
         [&](const auto& s) {
             return Serialize({s.filePath, {s.contentId.begin(), s.contentId.end() - 1}});
         },
         {},
         oqa::eInvalidArgument},
        {"other content id",
         [&](const auto& s) {
             auto other = s.contentId;
             // Flips one bit in the last of the 16 bytes, so a comparison that stops short would
             // let it through.
             other[15] ^= 1;
             return Serialize({s.filePath, other});
         },
         {},
         oqa::eInvalidArgument},
        {"the 16 zero bytes of an object without categories",
         [&](const auto& s) {
             return Serialize({s.filePath, std::vector<std::uint8_t>(16, 0)});
         },
         {},
         oqa::eInvalidArgument},
        {"not a serialized state",
         [](const auto&) {
             return std::vector<std::uint8_t>{1, 2, 3};
         },
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One object that never had categories, one whose categories must survive.
        const auto empty = MakeCategorizer();
        // This object writes the shared file first and the writer overwrites it below. In the
        // reverse order the file would carry this object's content id, and even the "as saved"
        // case would fail.
        const auto ready = MakeCategorizer();
        ASSERT_EQ(ready->SetCategories(Categories({{Id(8), {{1, FileNameIs(u"a.exe")}}}}).Get()),
                  oqa::sOk);
        const std::vector<std::uint8_t> readyState = Save(*ready);

        const auto writer = MakeCategorizer();
        ASSERT_EQ(writer->SetCategories(Categories(Specs()).Get()), oqa::sOk);
        const std::vector<std::uint8_t> state = c.state(Deserialize(Save(*writer)));
        // An empty std::function tests as false, so cases without damage skip this. The patch has
        // to follow the writer's SetCategories, which would otherwise overwrite it.
        if (c.damage)
            c.damage();

        const oqa::result_t emptyResult = empty->RestoreState(state);
        const oqa::result_t readyResult = ready->RestoreState(state);
        if (c.expected == oqa::sOk) {
            EXPECT_EQ(emptyResult, oqa::sOk);
            EXPECT_EQ(readyResult, oqa::sOk);
            EXPECT_EQ(MatchIds(*empty, u"a.exe"), (std::vector{Id(2), Id(1)}));
            EXPECT_EQ(MatchIds(*ready, u"a.exe"), (std::vector{Id(2), Id(1)}));
            continue;
        }
        if (c.expected == 1) {
            EXPECT_LT(emptyResult, 0);
            EXPECT_LT(readyResult, 0);
        } else {
            EXPECT_EQ(emptyResult, c.expected);
            EXPECT_EQ(readyResult, c.expected);
        }
        FileInfo5 file;
        oqa::Ptr<oqa::IEnumerator> none;
        EXPECT_EQ(empty->MatchCategories(file, none.Ref()), oqa::eNotInitialized);
        EXPECT_EQ(Deserialize(Save(*empty)).contentId, std::vector<std::uint8_t>(16, 0));
        // The file now holds the writer's categories, yet this object still answers with its own:
        // a failed restore must leave both the tree in use and the state it saves untouched.
        EXPECT_EQ(MatchIds(*ready, u"a.exe"), std::vector{Id(8)});
        EXPECT_EQ(Save(*ready), readyState);
    }
}

TEST_F(CategorizerState, AStateSavedBeforeASecondSetCategoriesIsStale) {
    const auto categorizer = MakeCategorizer();
    ASSERT_EQ(categorizer->SetCategories(Categories(Specs()).Get()), oqa::sOk);
    const std::vector<std::uint8_t> first = Save(*categorizer);
    const auto firstFile = CacheBytes();
    const std::vector<std::uint8_t> firstId(firstFile.begin() + 8, firstFile.begin() + 24);
    // The categories are the same as before, so the new content id marks the act of writing, not
    // the contents; writing again makes earlier states stale.
    ASSERT_EQ(categorizer->SetCategories(Categories(Specs()).Get()), oqa::sOk);
    const std::vector<std::uint8_t> second = Save(*categorizer);
    const auto bytes = CacheBytes();
    EXPECT_NE(firstId, std::vector<std::uint8_t>(bytes.begin() + 8, bytes.begin() + 24));

    const auto restorer = MakeCategorizer();
    EXPECT_EQ(restorer->RestoreState(first), oqa::eInvalidArgument);
    // The same object is used again on purpose: a refused restore must not block a later good one.
    EXPECT_EQ(restorer->RestoreState(second), oqa::sOk);
}

TEST_F(CategorizerState, SavingWithoutCategoriesGivesZeroContentId) {
    const auto categorizer = MakeCategorizer();
    const CategorizerState2 state = Deserialize(Save(*categorizer));
    EXPECT_EQ(state.filePath, CachePath());
    EXPECT_EQ(state.contentId, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(categorizer->SaveState(nullptr), oqa::eInvalidArgument);
}

TEST_F(CategorizerState, RestoreWithoutACacheFileFails) {
    const auto writer = MakeCategorizer();
    ASSERT_EQ(writer->SetCategories(Categories(Specs()).Get()), oqa::sOk);
    const auto state = Save(*writer);
    // The state itself is still valid, so the missing file alone causes the failure, with a code
    // different from the mismatch cases.
    std::filesystem::remove(m_cachePath);
    const auto restorer = MakeCategorizer();
    EXPECT_EQ(restorer->RestoreState(state), oqa::eFileNotFound);
    EXPECT_TRUE(AllIds(*restorer).empty());
}

}  // namespace
}  // namespace fc::testing
