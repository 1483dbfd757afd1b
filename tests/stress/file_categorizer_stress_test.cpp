// Categorizers under concurrent use, for the thread sanitizer: matching threads while
// trees are swapped underneath them, and hosts saving and restoring states of separate
// objects at once. Each thread checks every answer it gets against the answers the trees
// can give.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/categorizer_fixture.h"

namespace fc::testing {
namespace {

constexpr int kMatchingThreads = 16;

class CategorizerStress : public CategorizerFixture {
protected:
    // Two trees that answer "a.exe" differently: {1} or {2, 3} (best first).
    std::vector<CategorySpec> TreeOne() const {
        // Only the first category can match File(): the second wants z.exe, so its Id(9) never
        // belongs in an answer and would show up as wrong.
        return {{Id(1), {{5, FileNameIs(u"a.exe")}}}, {Id(9), {{5, FileNameIs(u"z.exe")}}}};
    }
    std::vector<CategorySpec> TreeTwo() const {
        // The better match is listed second on purpose of the check: weights 1 and 7 put Id(2)
        // ahead of Id(3), so an answer in list order, {3, 2}, fails. Id(2) also needs domain 4,
        // which File() sets.
        return {{Id(3), {{1, FileNameIs(u"a.exe")}}},
                {Id(2),
                 {{7, And(FileNameIs(u"a.exe").Get(), NumberIs(number_field::Domain, 4).Get())}}}};
    }
    static FileInfo5 File() {
        FileInfo5 file;
        file.fileName = u"a.exe";
        file.domain = 4;
        return file;
    }
    std::filesystem::path Path(const std::string& name) const { return m_directory / name; }
};

TEST_F(CategorizerStress, MatchingWhileTreesAreSwapped) {
    const auto shared = MakeCategorizer();
    ASSERT_EQ(shared->SetCategories(Categories(TreeOne()).Get()), oqa::sOk);
    // Vectors compare by order as well as content, so {3, 2} or a mixture such as {1, 2, 3} equals
    // neither.
    const std::vector<CategoryId> one{Id(1)}, two{Id(2), Id(3)};

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, matched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kMatchingThreads; ++t) {
        threads.emplace_back([&] {
            const FileInfo5 file = File();
            while (!done.load()) {
                oqa::Ptr<oqa::IEnumerator> matches;
                // The gtest checks stay out of this hot loop; failures are counted in atomics and
                // judged once after the threads have joined.
                if (shared->MatchCategories(file, matches.Ref()) != oqa::sOk) {
                    ++wrong;
                    continue;
                }
                const std::vector<CategoryId> ids = IdsOf(matches.Get());
                if (ids != one && ids != two)
                    ++wrong;
                // Wrong answers are counted here too. The counter only proves that matching took
                // place, since zero wrong answers would mean nothing if no call had returned.
                ++matched;
            }
        });
    }
    // The shared object swaps its own tree; other objects swap theirs at the same time.
    std::vector<std::thread> swappers;
    for (int s = 0; s < 3; ++s) {
        swappers.emplace_back([&, s] {
            // Swapper 0 works on the object being matched; swappers 1 and 2 each get an object
            // with a path of their own, "other1" and "other2".
            const auto other =
                s == 0 ? shared : MakeCategorizer(Path("other" + std::to_string(s)).u16string());
            for (int round = 0; round < 20; ++round) {
                // Round 0 installs TreeTwo, so the first swap already changes the shared object,
                // which starts with TreeOne. Round 19 ends on TreeOne.
                const auto specs = round % 2 ? TreeOne() : TreeTwo();
                EXPECT_EQ(other->SetCategories(Categories(specs).Get()), oqa::sOk);
            }
        });
    }
    // Swappers are joined before the flag is set, so the matching threads keep running until the
    // last swap is over.
    for (auto& swapper : swappers)
        swapper.join();
    done = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(matched.load(), 0);
}

TEST_F(CategorizerStress, ConcurrentSaveAndRestoreOnSeparateObjects) {
    constexpr int kHosts = 8;
    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.emplace_back([&, h] {
            const std::u16string cache = Path("host" + std::to_string(h)).u16string();
            for (int round = 0; round < 10; ++round) {
                // Neighbouring hosts start on different trees and each host alternates: host 0
                // begins with TreeOne, host 1 with TreeTwo, and both change over in round 1 on the
                // same cache path.
                const bool first = (round + h) % 2 == 0;
                std::vector<std::uint8_t> state;
                {
                    const auto writer = MakeCategorizer(cache);
                    // A failed ASSERT returns from this lambda only, ending this host's thread
                    // while the others carry on.
                    ASSERT_EQ(
                        writer->SetCategories(Categories(first ? TreeOne() : TreeTwo()).Get()),
                        oqa::sOk);
                    ASSERT_EQ(writer->SaveState(&state), oqa::sOk);
                }
                const auto reader = MakeCategorizer(cache);
                ASSERT_EQ(reader->RestoreState(state), oqa::sOk);
                std::vector<std::uint8_t> again;
                ASSERT_EQ(reader->SaveState(&again), oqa::sOk);
                // Saving straight after restoring must give the same bytes back, so the round trip
                // loses nothing.
                EXPECT_EQ(again, state);
                oqa::Ptr<oqa::IEnumerator> matches;
                ASSERT_EQ(reader->MatchCategories(File(), matches.Ref()), oqa::sOk);
                const std::vector<CategoryId> expected =
                    first ? std::vector{Id(1)} : std::vector{Id(2), Id(3)};
                EXPECT_EQ(IdsOf(matches.Get()), expected);
            }
        });
    }
    for (auto& host : hosts)
        host.join();
}

}  // namespace
}  // namespace fc::testing
