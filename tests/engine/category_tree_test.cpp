/*
 * Checks how CategoryTree::Build links records into nodes, and how categories are then found by
 * id. Record and Id make the input, and IdsOf turns the resulting node pointers back into ids that
 * can be compared. Nodes keep the order of their records, so the tests address them by index and
 * compare pointers where identity matters. Refused input is told apart by the line number that the
 * exception carries, so these expectations depend on where the checks stand in the engine's
 * sources.
 */
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "engine/tree/category_lookup.h"
#include "engine/tree/category_tree.h"
#include "framework/exception.h"

namespace fc::testing {
namespace {

// Only the first and last byte can be chosen, which is enough to make ids that differ at either
// end of a comparison.
CategoryId Id(std::uint8_t first, std::uint8_t last = 0) {
    CategoryId id;
    id.bytes[0] = first;
    id.bytes[15] = last;
    return id;
}

CachedCategoryRecord Record(CategoryId id, std::vector<CategoryId> children = {}) {
    CachedCategoryRecord record;
    record.id = id;
    record.childIds = std::move(children);
    return record;
}

// Keeps the order of the span and its repeats, so that a doubled link stays visible.
std::vector<CategoryId> IdsOf(std::span<const CategoryNode* const> nodes) {
    std::vector<CategoryId> ids;
    for (const CategoryNode* node : nodes)
        ids.push_back(node->id);
    return ids;
}

TEST(TreeBuilding, LinksChildrenAndParentsInTreeOrder) {
    // Listed out of id order, with one child of two parents and a child listed twice.
    std::vector<CachedCategoryRecord> records;
    records.push_back(Record(Id(9), {Id(1), Id(5)}));
    records.push_back(Record(Id(5), {Id(1), Id(1)}));
    records.push_back(Record(Id(1)));
    const auto tree = CategoryTree::Build(std::move(records));

    ASSERT_EQ(tree->Size(), 3u);
    const auto nodes = tree->Nodes();
    EXPECT_EQ(nodes[0].id, Id(9));
    EXPECT_EQ(IdsOf(tree->Children(nodes[0])), (std::vector{Id(1), Id(5)}));
    EXPECT_EQ(IdsOf(tree->Children(nodes[1])), (std::vector{Id(1), Id(1)}));
    EXPECT_EQ(IdsOf(tree->Parents(nodes[1])), (std::vector{Id(9)}));
    // One entry for each link, not for each parent: 9 lists 1 once and 5 lists it twice, which
    // gives 9, 5, 5.
    EXPECT_EQ(IdsOf(tree->Parents(nodes[2])), (std::vector{Id(9), Id(5), Id(5)}));
    EXPECT_TRUE(tree->Children(nodes[2]).empty());
    // Links point into the tree's own node array, not at copies.
    EXPECT_EQ(tree->Children(nodes[0])[0], &nodes[2]);
}

TEST(TreeBuilding, IdsCompareAsUnsignedBytes) {
    // 0x80 sorts after 0x7f; a signed comparison would break the binary search.
    std::vector<CachedCategoryRecord> records;
    records.push_back(Record(Id(0x80)));
    // The ids of the children lie on both sides of 0x7f, so looking them up takes the comparison
    // in both directions.
    records.push_back(Record(Id(0x7f), {Id(0x80), Id(0x01, 0xff)}));
    records.push_back(Record(Id(0x01, 0xff)));
    const auto tree = CategoryTree::Build(std::move(records));
    EXPECT_EQ(IdsOf(tree->Children(tree->Nodes()[1])), (std::vector{Id(0x80), Id(0x01, 0xff)}));
}

TEST(TreeBuilding, DuplicateIdsLinkTheFirstInTreeOrder) {
    std::vector<CachedCategoryRecord> records;
    records.push_back(Record(Id(2), {Id(3)}));
    records.push_back(Record(Id(3)));
    records.push_back(Record(Id(3)));
    const auto tree = CategoryTree::Build(std::move(records));
    // A repeated id is accepted; the child link and FindById must agree on which of the two nodes
    // it means.
    EXPECT_EQ(tree->Children(tree->Nodes()[0])[0], &tree->Nodes()[1]);
    EXPECT_EQ(tree->FindById(Id(3)), &tree->Nodes()[1]);
}

TEST(TreeBuilding, RefusesSelfLinkAndUnknownChild) {
    struct Case {
        const char* name;
        std::vector<CachedCategoryRecord> records;
        // The line expected in the exception, which tells the self link (63) from the unknown
        // child (66).
        int line;
    };
    std::vector<Case> cases;
    cases.push_back({"self", {Record(Id(1)), Record(Id(2), {Id(1), Id(2)})}, 63});
    // The missing id 4 lies between the ids present, 1 and 5; in the next case 0xff lies after the
    // last one.
    cases.push_back({"unknown", {Record(Id(1), {Id(4)}), Record(Id(5))}, 66});
    cases.push_back({"unknown beyond the last id", {Record(Id(1), {Id(0xff)})}, 66});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CategoryTree::Build(std::move(c.records));
            // Reached only if Build returns, which would otherwise pass unnoticed.
            ADD_FAILURE() << "built";
        } catch (const oqa::CheckFailedException& e) {
            EXPECT_EQ(e.Line(), c.line);
            // The exception carries no result code of its own, and asking for one gives this
            // special value.
            EXPECT_EQ(oqa::ResultFromProperties(e), oqa::eExceptionWithoutResult);
        }
    }
}

TEST(TreeBuilding, TreesWithoutChildrenAndLongChains) {
    // No child ids at all: nothing is linked and every node has no parents.
    std::vector<CachedCategoryRecord> flat;
    for (std::uint8_t i = 1; i <= 3; ++i)
        flat.push_back(Record(Id(i)));
    const auto flatTree = CategoryTree::Build(flat);
    for (const CategoryNode& node : flatTree->Nodes()) {
        EXPECT_TRUE(flatTree->Children(node).empty());
        EXPECT_TRUE(flatTree->Parents(node).empty());
    }

    // A chain far longer than the ids hashed ahead of their lookup, listed from its end, so
    // that each child comes before its parent; then with an unknown child at its end.
    constexpr std::uint8_t kLength = 100;
    std::vector<CachedCategoryRecord> chain;
    // Counts down to 1 and stops when i reaches 0; a test for i >= 0 would hold for every unsigned
    // value and never end.
    for (std::uint8_t i = kLength; i >= 1; --i)
        chain.push_back(i == kLength ? Record(Id(i, 1)) : Record(Id(i, 1), {Id(i + 1, 1)}));
    const auto tree = CategoryTree::Build(chain);
    const auto nodes = tree->Nodes();
    // Node 0 is id 100 and node i is id 100 - i, so the child of each node is the one just before
    // it: node 1 is id 99 and its child is node 0.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        ASSERT_EQ(tree->Children(nodes[i]).size(), 1u);
        EXPECT_EQ(tree->Children(nodes[i])[0], &nodes[i - 1]);
        EXPECT_EQ(IdsOf(tree->Parents(nodes[i - 1])), (std::vector{nodes[i].id}));
    }
    // The front record is the end of the chain, id 100. No record has the id 0xEE, so this one
    // link must make the whole build fail.
    chain.front().childIds.push_back(Id(0xEE));
    EXPECT_THROW(CategoryTree::Build(chain), oqa::CheckFailedException);
}

TEST(TreeBuilding, EmptyTree) {
    const auto tree = CategoryTree::Build({});
    EXPECT_EQ(tree->Size(), 0u);
    EXPECT_EQ(tree->FindById(Id(1)), nullptr);
}

TEST(TreeLookup, FindsByIdInGivenOrderAndFailsOnUnknown) {
    std::vector<CachedCategoryRecord> records;
    records.push_back(Record(Id(1)));
    records.push_back(Record(Id(2)));
    const auto tree = CategoryTree::Build(std::move(records));

    const std::vector ids{Id(2), Id(2), Id(1)};
    // The result follows the ids asked for, with the repeated 2 kept, and not the order of the
    // tree.
    EXPECT_EQ(IdsOf(FindCategories(*tree, ids)), ids);

    CategoryId unknown;
    // Sixteen distinct bytes, so that a swapped or dropped byte would show in the text of the
    // message.
    unknown.bytes = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                     0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    try {
        // One unknown id fails the whole call, although the id before it is found.
        FindCategories(*tree, std::vector{Id(1), unknown});
        ADD_FAILURE() << "found";
    } catch (const oqa::CheckResultFailedException& e) {
        EXPECT_EQ(e.Result(), oqa::eNotFound);
        EXPECT_EQ(e.Line(), 758);
        EXPECT_NE(e.Message().find(
                      "Couldn't find category with ID: 12345678-9abc-def0-0123-456789abcdef"),
                  std::string::npos)
            << e.Message();
    }
    try {
        FindCategory(*tree, unknown);
        ADD_FAILURE() << "found";
    } catch (const oqa::CheckResultFailedException& e) {
        // The single lookup throws from a line of its own, 735, against 758 for the list.
        EXPECT_EQ(e.Line(), 735);
    }
}

}  // namespace
}  // namespace fc::testing
