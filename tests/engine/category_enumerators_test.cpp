/*
 * Checks the enumerators and category objects handed out over a cached tree, using the three-node
 * tree that SmallTree builds. Walk moves an enumerator to its end and gathers ids through Current
 * and IdOf, so comparing id lists checks order and repeats as well as content. The tests go from
 * the position protocol, with cloning and reset, to the links between categories, and last to
 * lifetime: an enumerator or a category must keep the tree alive by itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/tree/cached_category.h"
#include "engine/tree/category_enumerators.h"
#include "framework/object_model.h"

namespace fc::testing {
namespace {

CategoryId Id(std::uint8_t first) {
    CategoryId id;
    id.bytes[0] = first;
    return id;
}

// Root 1 with children 2 and 3; 3 also a child of 2.
CategoryTreePtr SmallTree() {
    std::vector<CachedCategoryRecord> records(3);
    records[0].id = Id(1);
    records[0].name = u"Root";
    records[0].description = u"The root";
    records[0].childIds = {Id(2), Id(3)};
    records[1].id = Id(2);
    records[1].childIds = {Id(3)};
    // Category 3 gets no children, which EmptySequence relies on for its empty list.
    records[2].id = Id(3);
    return CategoryTree::Build(std::move(records));
}

oqa::Ptr<ICategory> Current(oqa::IEnumerator& enumerator) {
    oqa::Ptr<oqa::IObject> element;
    // EXPECT and not ASSERT, since ASSERT returns without a value and so only compiles in
    // functions returning void.
    EXPECT_EQ(enumerator.GetCurrent(element.Ref()), oqa::sOk);
    return oqa::TryQuery<ICategory>(element.Get());
}

CategoryId IdOf(ICategory* category) {
    CategoryId id;
    EXPECT_EQ(category->GetId(&id), oqa::sOk);
    return id;
}

// Walks from the enumerator's position to the end.
std::vector<CategoryId> Walk(oqa::IEnumerator& enumerator) {
    std::vector<CategoryId> ids;
    // Any code but sOk ends the loop, so an error part way shows as a list that is too short.
    while (enumerator.MoveNext() == oqa::sOk)
        ids.push_back(IdOf(Current(enumerator).Get()));
    return ids;
}

TEST(TreeEnumerators, ProtocolOfEveryKind) {
    const CategoryTreePtr tree = SmallTree();
    const auto nodes = tree->Nodes();
    struct Case {
        const char* name;
        oqa::Ptr<oqa::IEnumerator> enumerator;
        std::vector<CategoryId> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"all", MakeAllCategoriesEnumerator(nullptr, tree), {Id(1), Id(2), Id(3)}});
    cases.push_back({"children",
                     MakeCategoryListEnumerator(nullptr, tree, tree->Children(nodes[0])),
                     {Id(2), Id(3)}});
    // The same node twice: a list is walked as given, without dropping repeats.
    cases.push_back({"owned list",
                     MakeCategoryListEnumerator(
                         nullptr, tree, std::vector<const CategoryNode*>{&nodes[2], &nodes[2]}),
                     {Id(3), Id(3)}});
    // Id 2 comes before id 1, against tree order, to show that the order of the matches is kept.
    cases.push_back({"matches",
                     MakeMatchEnumerator(nullptr, tree, {{&nodes[1], 4}, {&nodes[0], 9}}),
                     {Id(2), Id(1)}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        oqa::IEnumerator& e = *c.enumerator;
        oqa::Ptr<oqa::IObject> early;
        EXPECT_EQ(e.GetCurrent(early.Ref()), oqa::eInvalidState);
        EXPECT_EQ(Walk(e), c.expected);
        // Past the end it stays on the last element.
        EXPECT_EQ(e.MoveNext(), oqa::sFalse);
        EXPECT_EQ(IdOf(Current(e).Get()), c.expected.back());

        // The clone is taken while the original stands at its end, yet it must start before the
        // first element and not take over the position.
        auto cloneable = oqa::TryQuery<oqa::ICloneable>(&e);
        ASSERT_TRUE(cloneable);
        oqa::Ptr<oqa::IEnumerator> clone;
        ASSERT_EQ(cloneable->Clone(clone.Ref()), oqa::sOk);
        EXPECT_EQ(clone->GetCurrent(early.Ref()), oqa::eInvalidState);
        EXPECT_EQ(Walk(*clone), c.expected);

        EXPECT_EQ(e.Reset(), oqa::sOk);
        EXPECT_EQ(e.GetCurrent(early.Ref()), oqa::eInvalidState);
        EXPECT_EQ(Walk(e), c.expected);
    }
}

TEST(TreeEnumerators, EmptySequence) {
    const CategoryTreePtr tree = SmallTree();
    auto e = MakeCategoryListEnumerator(nullptr, tree, tree->Children(tree->Nodes()[2]));
    EXPECT_EQ(e->MoveNext(), oqa::sFalse);
    oqa::Ptr<oqa::IObject> element;
    // With no last element to stay on, GetCurrent fails after the end too, and leaves the pointer
    // null.
    EXPECT_EQ(e->GetCurrent(element.Ref()), oqa::eInvalidState);
    EXPECT_FALSE(element);
}

TEST(TreeCachedCategory, AnswersTheNodeAndItsLinks) {
    const CategoryTreePtr tree = SmallTree();
    auto category = MakeCachedCategory(nullptr, tree, tree->Nodes()[0]);

    auto first = oqa::TryQuery<ICategory>(category.Get());
    auto second = oqa::TryQuery<ICategory2>(category.Get());
    // Both pointers are dereferenced below, so a missing interface has to end the test here.
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(oqa::TryQuery<oqa::IEnumerator>(category.Get()));

    EXPECT_EQ(IdOf(first.Get()), Id(1));
    std::u16string text;
    EXPECT_EQ(first->GetName(&text), oqa::sOk);
    EXPECT_EQ(text, u"Root");
    EXPECT_EQ(first->GetDescription(&text), oqa::sOk);
    EXPECT_EQ(text, u"The root");

    oqa::Ptr<IRuleEnumerator> rules;
    EXPECT_EQ(first->GetInclusionRules(rules.Ref()), oqa::eNotSupported);
    EXPECT_EQ(first->GetExclusionRules(rules.Ref()), oqa::eNotSupported);

    oqa::Ptr<oqa::IEnumerator> children;
    ASSERT_EQ(second->GetChildren(children.Ref()), oqa::sOk);
    EXPECT_EQ(Walk(*children), (std::vector{Id(2), Id(3)}));

    // The parents of 3, reached through a child category object.
    ASSERT_EQ(children->Reset(), oqa::sOk);
    // The walk above used the enumerator up, hence the reset; the first move lands on 2 and the
    // second on 3.
    ASSERT_EQ(children->MoveNext(), oqa::sOk);
    ASSERT_EQ(children->MoveNext(), oqa::sOk);
    auto three = oqa::TryQuery<ICategory2>(Current(*children).Get());
    oqa::Ptr<oqa::IEnumerator> parents;
    ASSERT_EQ(three->GetParents(parents.Ref()), oqa::sOk);
    EXPECT_EQ(Walk(*parents), (std::vector{Id(1), Id(2)}));
}

TEST(TreeCachedCategory, HandedOutObjectsKeepTheTreeAliveAndAreCounted) {
    // Counts are compared with this starting value, so objects that already live elsewhere do not
    // matter.
    const std::uint32_t before = oqa::LiveObjectCount();
    CategoryTreePtr tree = SmallTree();
    const std::weak_ptr<const CategoryTree> watch = tree;
    auto enumerator = MakeAllCategoriesEnumerator(nullptr, tree);
    // Drops the test's own reference; from here on only the enumerator holds the tree.
    tree.reset();
    ASSERT_FALSE(watch.expired());
    ASSERT_EQ(enumerator->MoveNext(), oqa::sOk);
    oqa::Ptr<ICategory> category = Current(*enumerator);
    // The two are the enumerator and the category; the tree itself is not counted.
    EXPECT_EQ(oqa::LiveObjectCount(), before + 2);
    // Now the category alone has to hold the tree.
    enumerator = nullptr;
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(IdOf(category.Get()), Id(1));
    category = nullptr;
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

}  // namespace
}  // namespace fc::testing
