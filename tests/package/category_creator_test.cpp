/*
 * Builds categories from index records through CategoryCreator and checks their children and
 * parents. The fixture's index holds two records that refer to each other, with a duplicate and an
 * unknown id among them. With the host's own factory the relatives can be enumerated; with a
 * wrapper that offers only ICategoryFactory they are absent and a single message is traced. A rule
 * factory that cannot be created makes the creator's constructor throw.
 */
#include "package/category_creator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/exception.h"
#include "package/category_id_text.h"
#include "rules/category_id_source.h"
#include "storage_test_helpers.h"
#include "support/host_object.h"
#include "support/test_host.h"

namespace fc::testing {
namespace {

using fc::storage::CategoryCreator;
using fc::storage::CategoryRecord;
using fc::storage::DataIndex;

// Ids made here differ only in their first group; the remaining digits are zero.
fc::CategoryId IdOf(char digit) {
    return fc::storage::ParseCategoryId(std::string(8, digit) + "-0000-0000-0000-000000000000");
}

// A category factory of the first version only, forwarding to the module's.
class FirstVersionFactory final : public HostObject<FirstVersionFactory, fc::ICategoryFactory> {
public:
    explicit FirstVersionFactory(fc::ICategoryFactory* inner) : m_inner(inner) {}
    oqa::result_t CreateCategory(const fc::CategoryId& id, std::u16string_view name,
                                 std::u16string_view description,
                                 fc::IRuleEnumerator* inclusionRules,
                                 fc::IRuleEnumerator* exclusionRules,
                                 fc::ICategory** category) noexcept override {
        return m_inner->CreateCategory(id, name, description, inclusionRules, exclusionRules,
                                       category);
    }
    oqa::result_t Reserved() noexcept override { return m_inner->Reserved(); }
    oqa::result_t CreateExpressionFactory(fc::IExpressionFactory2** factory) noexcept override {
        return m_inner->CreateExpressionFactory(factory);
    }
    // On the forced failure the output is left untouched and the inner factory is not called.
    oqa::result_t CreateRuleFactory(fc::IRuleFactory** factory) noexcept override {
        return failRuleFactory ? oqa::eOutOfMemory : m_inner->CreateRuleFactory(factory);
    }

    // Public, so that a test can switch the failure on after the factory is made; it must be set
    // before the creator is constructed, as that is when the rule factory is requested.
    bool failRuleFactory = false;

private:
    oqa::Ptr<fc::ICategoryFactory> m_inner;
};

class CategoryCreatorTest : public ::testing::Test {
protected:
    // Record a is added first, and the tests rely on finding it at position 0.
    CategoryCreatorTest() {
        CategoryRecord a;
        a.id = IdOf('a');
        a.name = u"A";
        // The second child is not in the index: it is left out of the children.
        a.childIds = {IdOf('b'), IdOf('d'), IdOf('b')};
        index->Add(std::move(a));
        CategoryRecord b;
        b.id = IdOf('b');
        // The same parent is named twice, mirroring the repeated child in a.
        b.parentIds = {IdOf('a'), IdOf('a')};
        index->Add(std::move(b));
    }

    TestHost host;
    std::shared_ptr<DataIndex> index = std::make_shared<DataIndex>();
};

TEST_F(CategoryCreatorTest, RelativesAreLookedUpInTheIndexAndUnknownIdsLeftOut) {
    const auto creator =
        std::make_shared<CategoryCreator>(host.Locator(), index, host.CategoryFactory());
    const auto category = oqa::TryQuery<fc::ICategory2>(creator->MakeCategory(index->At(0)).Get());
    ASSERT_TRUE(category);
    // Of the child ids b, d, b only d is dropped, so the duplicate survives. The ids shown are the
    // zero groups and cannot tell one child from another, hence the separate id check on the
    // second child below.
    EXPECT_EQ(Describe(category.Get()),
              "000000000000 'A' '' children[000000000000,000000000000] parents[] include[] "
              "exclude[]");
    oqa::Ptr<oqa::IEnumerator> children;
    ASSERT_EQ(category->GetChildren(children.Ref()), oqa::sOk);
    const auto walked = Walk(children.Get());
    ASSERT_EQ(walked.size(), 2u);
    fc::CategoryId id;
    walked[1]->GetId(&id);
    EXPECT_EQ(id, IdOf('b'));
    EXPECT_FALSE(host.Traced().Contains("ICategoryFactory2 is not available"));
}

// The cache writer takes children's ids from the enumerator itself: they must be the ids of
// the categories MoveNext and GetCurrent would still give, wherever the enumerator stands,
// and all of them (what a fresh clone gives) when it asks for all.
TEST_F(CategoryCreatorTest, RelativesGiveTheIdsOfTheCategoriesStillAhead) {
    const auto creator =
        std::make_shared<CategoryCreator>(host.Locator(), index, host.CategoryFactory());
    const auto category = oqa::TryQuery<fc::ICategory2>(creator->MakeCategory(index->At(0)).Get());
    ASSERT_TRUE(category);
    oqa::Ptr<oqa::IEnumerator> children;
    ASSERT_EQ(category->GetChildren(children.Ref()), oqa::sOk);
    const auto source = oqa::TryQuery<fc::detail::ICategoryIdSource>(children.Get());
    ASSERT_TRUE(source);
    // Captures nothing: the vector to fill travels through the context pointer.
    const auto collect = [](void* context, const fc::CategoryId& id) {
        static_cast<std::vector<fc::CategoryId>*>(context)->push_back(id);
    };
    // Starts with a fresh vector on each call, so results do not add up; the visit itself must not
    // move the enumerator, or the MoveNext answers below would shift.
    const auto idsAhead = [&] {
        std::vector<fc::CategoryId> ids;
        source->VisitIds(collect, &ids);
        return ids;
    };
    const auto allIds = [&] {
        std::vector<fc::CategoryId> ids;
        source->VisitAllIds(collect, &ids);
        return ids;
    };
    const std::vector<fc::CategoryId> both{IdOf('b'), IdOf('b')};
    EXPECT_EQ(idsAhead(), both);
    ASSERT_EQ(children->MoveNext(), oqa::sOk);
    // The category just moved to is the current one and no longer counts as ahead, which leaves
    // one of the two.
    EXPECT_EQ(idsAhead(), std::vector<fc::CategoryId>{IdOf('b')});
    EXPECT_EQ(allIds(), both);
    ASSERT_EQ(children->MoveNext(), oqa::sOk);
    EXPECT_TRUE(idsAhead().empty());
    // The step past the end answers sFalse; the full list stays available even there.
    ASSERT_EQ(children->MoveNext(), oqa::sFalse);
    EXPECT_TRUE(idsAhead().empty());
    EXPECT_EQ(allIds(), both);
    // Reset puts the enumerator before the first child again, so both ids are ahead.
    ASSERT_EQ(children->Reset(), oqa::sOk);
    EXPECT_EQ(idsAhead().size(), 2u);
}

TEST_F(CategoryCreatorTest, WithoutTheSecondFactoryVersionCategoriesHaveNoRelatives) {
    const auto factory = MakeHostObject<FirstVersionFactory>(host.CategoryFactory());
    const auto creator = std::make_shared<CategoryCreator>(host.Locator(), index, factory.Get());
    // The message is already there before any category is made: the constructor writes it.
    EXPECT_EQ(host.Traced().LinesAt(700).size(), 1u);
    EXPECT_TRUE(host.Traced().Contains(700, "ICategoryFactory2 is not available"));

    // Both records are needed: a has children to lose, b has parents.
    for (std::size_t i = 0; i < index->Size(); ++i) {
        const auto category =
            oqa::TryQuery<fc::ICategory2>(creator->MakeCategory(index->At(i)).Get());
        ASSERT_TRUE(category);
        oqa::Ptr<oqa::IEnumerator> children, parents;
        EXPECT_EQ(category->GetChildren(children.Ref()), oqa::sOk);
        EXPECT_EQ(category->GetParents(parents.Ref()), oqa::sOk);
        // Absent relatives mean success with a null enumerator, not an empty one, so callers must
        // test the pointer as well as the code.
        EXPECT_FALSE(children);
        EXPECT_FALSE(parents);
    }
    // Still one line after two categories: the message is per creator, not per category.
    EXPECT_EQ(host.Traced().LinesAt(700).size(), 1u);
}

TEST_F(CategoryCreatorTest, NoRuleFactoryNoCreator) {
    const auto factory = MakeHostObject<FirstVersionFactory>(host.CategoryFactory());
    factory->failRuleFactory = true;
    try {
        CategoryCreator creator(host.Locator(), index, factory.Get());
        // Reached only if the constructor does not throw.
        ADD_FAILURE();
    } catch (const oqa::CheckResultFailedException& e) {
        EXPECT_EQ(e.Result(), oqa::eOutOfMemory);
        // A fixed line number: moving the throwing check within the creator's source breaks this
        // expectation even when behavior is the same.
        EXPECT_EQ(e.Line(), 20);
        EXPECT_NE(std::string(e.File()).find("storage/source/category_creator"), std::string::npos);
    }
}

}  // namespace
}  // namespace fc::testing
