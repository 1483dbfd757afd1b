/*
 * Pins down how match results are kept and how they are ranked. One fixture drives a cache that
 * answers only for the tree it was last reset to, keeps the first list stored for a record and
 * holds 32 records, dropping the least recently used. The other checks two rankings of a list: the
 * full order breaks ties by category id, the best match by position in the tree. Matches point
 * into a tree's nodes, so each fixture holds on to its tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tree/match_order.h"
#include "engine/tree/match_result_cache.h"

namespace fc::testing {
namespace {

// Gives a distinct file name for each n by cycling the letter and adding an x per full round: 0 is
// fileA, 26 is fileAx and 32 is fileGx. Calls with the same n build separate but equal records, so
// a hit shows that lookup goes by value.
FileInfoRecord RecordNamed(int n) {
    FileInfo info;
    info.fileName = u"file" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) +
                    std::u16string(static_cast<std::size_t>(n / 26), u'x');
    return FileInfoRecord(info);
}

class TreeResultCache : public ::testing::Test {
protected:
    TreeResultCache() {
        std::vector<CachedCategoryRecord> records(3);
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].id.bytes[0] = static_cast<std::uint8_t>(i + 1);
        m_tree = CategoryTree::Build(std::move(records));
        // An insert for a tree other than the current one is dropped, so the cache must be bound
        // to m_tree before a test stores anything.
        m_cache.Reset(m_tree);
    }

    MatchList Matches(std::size_t node, std::uint32_t weight) const {
        return {Match{&m_tree->Nodes()[node], weight}};
    }

    CategoryTreePtr m_tree;
    MatchResultCache m_cache;
};

TEST_F(TreeResultCache, AnswersInsertedRecordsIncludingEmptyLists) {
    EXPECT_FALSE(m_cache.Find(m_tree, RecordNamed(0)));
    m_cache.Insert(m_tree, RecordNamed(0), Matches(1, 7));
    m_cache.Insert(m_tree, RecordNamed(1), {});
    EXPECT_EQ(m_cache.Find(m_tree, RecordNamed(0)), Matches(1, 7));
    // An empty list is an answer too, so the test first asks whether there was a hit and only then
    // looks at the content.
    const auto empty = m_cache.Find(m_tree, RecordNamed(1));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(TreeResultCache, SecondInsertOfAnEqualRecordKeepsTheFirst) {
    m_cache.Insert(m_tree, RecordNamed(0), Matches(0, 1));
    m_cache.Insert(m_tree, RecordNamed(0), Matches(2, 2));
    EXPECT_EQ(m_cache.Size(), 1u);
    EXPECT_EQ(m_cache.Find(m_tree, RecordNamed(0)), Matches(0, 1));
}

TEST_F(TreeResultCache, The33rdRecordEvictsTheLeastRecentlyUsed) {
    for (int n = 0; n < 32; ++n)
        m_cache.Insert(m_tree, RecordNamed(n), Matches(0, static_cast<std::uint32_t>(n)));
    ASSERT_EQ(m_cache.Size(), 32u);
    // Using record 0 makes record 1 the least recently used.
    ASSERT_TRUE(m_cache.Find(m_tree, RecordNamed(0)));
    m_cache.Insert(m_tree, RecordNamed(32), Matches(0, 32));
    EXPECT_EQ(m_cache.Size(), 32u);
    EXPECT_FALSE(m_cache.Find(m_tree, RecordNamed(1)));
    EXPECT_TRUE(m_cache.Find(m_tree, RecordNamed(0)));
    EXPECT_TRUE(m_cache.Find(m_tree, RecordNamed(2)));
    EXPECT_EQ(m_cache.Find(m_tree, RecordNamed(32)), Matches(0, 32));
}

TEST_F(TreeResultCache, ServesOnlyTheTreeItWasResetTo) {
    m_cache.Insert(m_tree, RecordNamed(0), Matches(0, 1));
    const CategoryTreePtr other = CategoryTree::Build({});
    EXPECT_FALSE(m_cache.Find(other, RecordNamed(0)));
    // Dropped without an error because the cache still belongs to m_tree; the size stays at the
    // one entry stored before.
    m_cache.Insert(other, RecordNamed(1), {});
    EXPECT_EQ(m_cache.Size(), 1u);

    m_cache.Reset(other);
    EXPECT_EQ(m_cache.Size(), 0u);
    // A request that started against the old tree cannot put its list back.
    m_cache.Insert(m_tree, RecordNamed(0), Matches(0, 1));
    EXPECT_EQ(m_cache.Size(), 0u);
    EXPECT_FALSE(m_cache.Find(m_tree, RecordNamed(0)));
}

class TreeMatchOrder : public ::testing::Test {
protected:
    TreeMatchOrder() {
        // Tree order: ids 3, 1, 2, 4.
        std::vector<CachedCategoryRecord> records(4);
        const std::uint8_t ids[] = {3, 1, 2, 4};
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].id.bytes[0] = ids[i];
        m_tree = CategoryTree::Build(std::move(records));
    }
    const CategoryNode* Node(std::size_t index) const { return &m_tree->Nodes()[index]; }

    CategoryTreePtr m_tree;
};

TEST_F(TreeMatchOrder, WeightDescendingThenIdAscending) {
    const MatchList ordered =
        OrderByWeightThenId({{Node(0), 5}, {Node(1), 5}, {Node(2), 7}, {Node(3), 0xFFFFFFFF}});
    std::vector<std::uint8_t> ids;
    for (const Match& match : ordered)
        ids.push_back(match.node->id.bytes[0]);
    // 0xFFFFFFFF (a weight of -1 in the package) ranks first; equal weights by id.
    EXPECT_EQ(ids, (std::vector<std::uint8_t>{4, 2, 1, 3}));
}

TEST_F(TreeMatchOrder, BestIsTheFirstOfTheHighestWeightInTreeOrder) {
    // Node 0 has id 3 and node 1 has id 1, so the tie at 7 is settled by tree position and not by
    // id.
    EXPECT_EQ(BestMatch({{Node(0), 7}, {Node(1), 7}, {Node(2), 5}}).node, Node(0));
    EXPECT_EQ(BestMatch({{Node(0), 5}, {Node(1), 7}, {Node(2), 7}}).node, Node(1));
    // Weights compare unsigned: as signed numbers 0x80000000 would be the lowest and node 0 would
    // win.
    EXPECT_EQ(BestMatch({{Node(0), 0x7FFFFFFF}, {Node(1), 0x80000000}}).node, Node(1));
    EXPECT_EQ(BestMatch({{Node(2), 0}}).node, Node(2));
    // In any order of the list, the earliest node of the highest weight.
    EXPECT_EQ(BestMatch({{Node(2), 7}, {Node(1), 7}, {Node(0), 5}}).node, Node(1));
}

}  // namespace
}  // namespace fc::testing
