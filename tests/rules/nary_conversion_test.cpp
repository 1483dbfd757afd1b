/*
 * Checks the step that turns binary And/Or expression trees into n-ary AndN/OrN ones, first for
 * single trees, then for rule lists, then for category lists. Trees come from text through
 * BuildTree, pass through the converter and are written back as text, so input and result can be
 * compared as strings in one notation. The converter functions get the tracer and factories of the
 * fixture base, and failures reach the tests as thrown result codes, some of them also as trace
 * entries. Enumerators written inside the tests play the host's side and show how the converter
 * drives its sources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/limits.h"
#include "framework/text.h"
#include "rules/nary_conversion.h"
#include "rules_fixture.h"
#include "support/expression_text.h"
#include "support/host_categories.h"
#include "support/thrown_result.h"
#include "tree_text.h"

namespace fc::testing {
namespace {

// The base class compares the count of live module objects on tear-down, which runs after the
// locals of the test body are gone. An expression, rule or category that outlives its test
// therefore fails that test.
class NaryConversion : public RulesFixture {
protected:
    // A failing step comes out as an exception, which the failure tests catch with ThrownResult,
    // so there is no result code to check here.
    oqa::Ptr<fc::IExpression> Convert(fc::IExpression* tree) {
        return fc::ConvertExpression(tracer.Get(), *expressions, tree);
    }

    // Hands back only the enumerator; the list goes out of scope here, so the enumerator has to
    // keep the rules reachable. The checks are EXPECT and not ASSERT because ASSERT returns
    // without a value, which does not compile in a function that returns one.
    oqa::Ptr<fc::IRuleEnumerator> MakeRules(const std::vector<std::pair<const char*, int>>& rules) {
        oqa::Ptr<fc::IRuleList> list;
        EXPECT_EQ(ruleFactory->CreateRuleList(list.Ref()), oqa::sOk);
        for (const auto& [tree, weight] : rules) {
            oqa::Ptr<fc::IRule> rule;
            // The tree is a temporary that gives up its reference at the end of this statement, so
            // the rule must hold its own.
            EXPECT_EQ(
                ruleFactory->CreateRule(BuildTree(*expressions, tree).Get(), weight, rule.Ref()),
                oqa::sOk);
            EXPECT_EQ(list->Add(rule.Get()), oqa::sOk);
        }
        oqa::Ptr<fc::IRuleEnumerator> enumerator;
        EXPECT_EQ(list->GetEnumerator(enumerator.Ref()), oqa::sOk);
        return enumerator;
    }
};

// In these rows, same-family children are merged into the parent only if no child belongs to the
// other family: And(And(a,b),c) becomes AndN(a,b,c), while And(And(a,b),Or(c,d)) keeps AndN(a,b)
// as a child. The rule applies to each node separately, so in Or(And(a,And(b,c)),d) the inner
// chain still becomes AndN(a,b,c). Leaves keep their order from left to right. A Not counts as a
// leaf, and what stands below it stays binary.
TEST_F(NaryConversion, FlattensChainsOfOneFamily) {
    struct Case {
        const char* input;
        const char* output;
    };
    // Input may already hold n-ary nodes, even with a single child: OrN(Or(a,b),OrN(c),d) merges
    // both forms into OrN(a,b,c,d).
    const Case cases[] = {
        {"And(a,b)", "AndN(a,b)"},
        {"Or(a,b)", "OrN(a,b)"},
        {"And(And(a,b),c)", "AndN(a,b,c)"},
        {"Or(a,Or(b,Or(c,d)))", "OrN(a,b,c,d)"},
        {"AndN(a,AndN(b,c))", "AndN(a,b,c)"},
        {"OrN(Or(a,b),OrN(c),d)", "OrN(a,b,c,d)"},
        {"And(a,Or(b,c))", "AndN(a,OrN(b,c))"},
        {"And(And(a,b),Or(c,d))", "AndN(AndN(a,b),OrN(c,d))"},
        {"Or(And(a,b),And(c,d))", "OrN(AndN(a,b),AndN(c,d))"},
        {"AndN(AndN(a),OrN(b))", "AndN(AndN(a),OrN(b))"},
        {"And(Not(And(a,b)),c)", "AndN(Not(And(a,b)),c)"},
        {"AndN()", "AndN()"},
        {"Or(And(a,And(b,c)),d)", "OrN(AndN(a,b,c),d)"},
        {"Not(And(a,b))", "Not(And(a,b))"},
        {"a", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const oqa::Ptr<fc::IExpression> tree = BuildTree(*expressions, c.input);
        EXPECT_EQ(ExpressionText(Convert(tree.Get()).Get()), c.output);
        // The input is never changed.
        EXPECT_EQ(ExpressionText(tree.Get()), c.input);
    }
}

// Leaves and Not nodes come back as the same objects, so the converted tree and its source share
// them. Changing such a node in place would change both trees.
TEST_F(NaryConversion, SharesLeavesAndNotSubtrees) {
    for (const char* unchanged : {"a", "Not(Or(a,b))"}) {
        const oqa::Ptr<fc::IExpression> tree = BuildTree(*expressions, unchanged);
        // Compares the Ptrs themselves, since equal text would not prove that the node is shared.
        EXPECT_EQ(Convert(tree.Get()), tree) << unchanged;
    }
    const oqa::Ptr<fc::IExpression> leaf = BuildTree(*expressions, "a");
    oqa::Ptr<fc::IExpression> andNode;
    // The same leaf stands on both sides, so the result also shows that a repeated child is kept
    // twice.
    ASSERT_EQ(expressions->CreateAndExpression(leaf.Get(), leaf.Get(), andNode.Ref()), oqa::sOk);
    const auto converted = oqa::TryQuery<fc::IAndNExpression>(Convert(andNode.Get()).Get());
    ASSERT_TRUE(converted);
    std::vector<oqa::Ptr<fc::IExpression>> children;
    ASSERT_EQ(converted->GetExpressions(&children), oqa::sOk);
    EXPECT_EQ(children, (std::vector<oqa::Ptr<fc::IExpression>>{leaf, leaf}));
}

// A null child is accepted while the tree is built and comes to light only during conversion, as
// eNotInitialized. That code must pass unchanged through the level above: in Or(a,And(null,b)) the
// inner And fails first, then the outer Or fails with the same code.
TEST_F(NaryConversion, FailingStepsEndTheConversionWithTheirCode) {
    struct Case {
        const char* input;
        oqa::result_t code;
        const char* traced;
    };
    // The traced column spells out the failing call with its local names, so renaming e, left or
    // right in the converter means changing these rows too. For the nested trees it names the
    // outer Apply call, which passes the inner failure on.
    const Case cases[] = {
        {"And(a,null)", oqa::eNotInitialized, "(e->GetRightExpression(right.Ref()))"},
        {"Or(null,a)", oqa::eNotInitialized, "(e->GetLeftExpression(left.Ref()))"},
        {"AndN(a,null)", oqa::eNotInitialized, "(e->Apply(this))"},
        {"Or(a,And(null,b))", oqa::eNotInitialized, "(right->Apply(this))"},
        {"And(Or(null,b),a)", oqa::eNotInitialized, "(left->Apply(this))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Without this, an entry left by an earlier row could satisfy the checks of the current
        // one.
        tracer->Clear();
        const oqa::Ptr<fc::IExpression> tree = BuildTree(*expressions, c.input);
        EXPECT_EQ(ThrownResult([&] { Convert(tree.Get()); }), c.code);
        EXPECT_TRUE(tracer->Contains(300, c.traced));
        EXPECT_TRUE(tracer->Contains(300, "source/categorizer/source/file_categorizer:"));
    }
}

// The converter goes down the tree through nested Apply calls, so its stack use grows with the
// depth of the tree. The limit turns a tree that is too deep into an ordinary error code.
TEST_F(NaryConversion, RefusesTreesDeeperThanTheLimitWithoutOverflowing) {
    // Makes a chain of exactly depth And nodes, each with the tree so far on the left and the one
    // shared leaf on the right: chain(2) is And(And(a,a),a). The loop works from the leaf upwards,
    // so building needs no recursion at any depth.
    auto chain = [&](std::size_t depth) {
        const oqa::Ptr<fc::IExpression> leaf = BuildTree(*expressions, "a");
        oqa::Ptr<fc::IExpression> tree = leaf;
        for (std::size_t i = 0; i < depth; ++i) {
            oqa::Ptr<fc::IExpression> parent;
            EXPECT_EQ(expressions->CreateAndExpression(tree.Get(), leaf.Get(), parent.Ref()),
                      oqa::sOk);
            tree = std::move(parent);
        }
        return tree;
    };
    // Both sides of the boundary are tested: kMaxExpressionDepth nested Ands still convert, one
    // more is refused.
    const oqa::Ptr<fc::IExpression> deepest = chain(oqa::kMaxExpressionDepth);
    // Twelve characters are enough: "AndN(" takes five and "a,a,a,a" seven, and four leaves side
    // by side already show that the chain was flattened.
    EXPECT_EQ(ExpressionText(Convert(deepest.Get()).Get()).substr(0, 12), "AndN(a,a,a,a");
    const oqa::Ptr<fc::IExpression> tooDeep = chain(oqa::kMaxExpressionDepth + 1);
    EXPECT_EQ(ThrownResult([&] { Convert(tooDeep.Get()); }), oqa::eInsufficientResources);
    EXPECT_TRUE(tracer->Contains(300, "Expression tree too deep to convert"));
}

TEST_F(NaryConversion, ConvertRulesKeepsOrderAndWeights) {
    // The weights are positive, negative and zero, so neither -1 nor 0 may be taken for a missing
    // weight.
    const oqa::Ptr<fc::IRuleEnumerator> rules =
        MakeRules({{"And(And(p,q),r)", 10}, {"s", -1}, {"Not(Or(p,q))", 0}});
    rules->MoveNext();  // the conversion resets its source first
    const oqa::Ptr<fc::IRuleEnumerator> converted =
        fc::ConvertRules(tracer.Get(), *expressions, *ruleFactory, rules.Get());
    EXPECT_EQ(RulesText(converted.Get()), "AndN(p,q,r):10 s:-1 Not(Or(p,q)):0");
    // The source still shows its binary tree, so the rules are rebuilt around new trees and not
    // rewritten in place.
    EXPECT_EQ(RulesText(rules.Get()), "And(And(p,q),r):10 s:-1 Not(Or(p,q)):0");
    // A null rule list stays null, whereas ConvertCategories answers a null source with an empty
    // enumerator.
    EXPECT_EQ(fc::ConvertRules(tracer.Get(), *expressions, *ruleFactory, nullptr), nullptr);
}

TEST_F(NaryConversion, ConvertCategoriesRebuildsEachCategoryInOrder) {
    oqa::Ptr<fc::ICategory> child;
    ASSERT_EQ(categoryFactory->CreateCategory(fc::CategoryId{{9}}, u"child", u"", nullptr, nullptr,
                                              child.Ref()),
              oqa::sOk);
    const oqa::Ptr<oqa::IEnumerator> children =
        fc::ConvertCategories(tracer.Get(), *categoryFactory, *expressions, *ruleFactory,
                              nullptr);  // an empty list with the module's own enumerator
    oqa::Ptr<fc::ICategory> first, second;
    const oqa::Ptr<fc::IRuleEnumerator> inclusion = MakeRules({{"Or(a,Or(b,c))", 5}});
    const oqa::Ptr<fc::IRuleEnumerator> exclusion = MakeRules({{"And(x,y)", 1}});
    ASSERT_EQ(
        categoryFactory->CreateCategory2(fc::CategoryId{{1}}, u"first", u"one", inclusion.Get(),
                                         exclusion.Get(), nullptr, nullptr, first.Ref()),
        oqa::sOk);
    // This category has no rules at all, so its null rule lists must come through as null and not
    // as empty lists.
    ASSERT_EQ(categoryFactory->CreateCategory(fc::CategoryId{{2}}, u"second", u"two", nullptr,
                                              nullptr, second.Ref()),
              oqa::sOk);
    const std::vector<oqa::Ptr<fc::ICategory>> input = {first, second};

    // Any module enumerator serves as input; a converted list is one.
    class Input final : public HostObject<Input, oqa::IEnumerator> {
    public:
        explicit Input(std::vector<oqa::Ptr<fc::ICategory>> items) : m_items(std::move(items)) {}
        // m_current moves only if there is a next element, so after the end the last one stays
        // current.
        oqa::result_t MoveNext() noexcept override {
            return m_next < m_items.size() ? (m_current = m_next++, oqa::sOk) : oqa::sFalse;
        }
        oqa::result_t GetCurrent(oqa::IObject** element) noexcept override {
            m_items[m_current].CopyTo(reinterpret_cast<fc::ICategory**>(element));
            return oqa::sOk;
        }
        oqa::result_t Reset() noexcept override {
            m_next = 0;
            return oqa::sOk;
        }

    private:
        std::vector<oqa::Ptr<fc::ICategory>> m_items;
        std::size_t m_next = 0;
        std::size_t m_current = 0;
    };
    const auto source = MakeHostObject<Input>(input);
    // Moves the source off its start, so the conversion has to call Reset. Without that, m_next
    // would still be 1 and only the second category would be converted.
    source->MoveNext();
    const oqa::Ptr<oqa::IEnumerator> converted = fc::ConvertCategories(
        tracer.Get(), *categoryFactory, *expressions, *ruleFactory, source.Get());

    std::vector<std::string> seen;
    while (converted->MoveNext() == oqa::sOk) {
        oqa::Ptr<oqa::IObject> object;
        ASSERT_EQ(converted->GetCurrent(object.Ref()), oqa::sOk);
        const auto category = oqa::TryQuery<fc::ICategory>(object.Get());
        ASSERT_TRUE(category);
        // Each result must be a new object, even for the second category, where there are no rules
        // to convert.
        EXPECT_NE(static_cast<void*>(category.Get()), static_cast<void*>(first.Get()));
        EXPECT_NE(static_cast<void*>(category.Get()), static_cast<void*>(second.Get()));
        fc::CategoryId id;
        std::u16string name, description;
        category->GetId(&id);
        category->GetName(&name);
        category->GetDescription(&description);
        oqa::Ptr<fc::IRuleEnumerator> in, out;
        category->GetInclusionRules(in.Ref());
        category->GetExclusionRules(out.Ref());
        // One line per category lets a single comparison check ids, texts, rules and order
        // together. The first id byte is enough to tell 1 from 2.
        seen.push_back(std::to_string(id.bytes[0]) + " " + oqa::Utf16ToUtf8Lossy(name) + "/" +
                       oqa::Utf16ToUtf8Lossy(description) + " in " + RulesText(in.Get()) + " out " +
                       RulesText(out.Get()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1 first/one in OrN(a,b,c):5 out AndN(x,y):1",
                                              "2 second/two in null out null"}));
    EXPECT_TRUE(children);
}

// A source category that does not answer ICategory2 must still be accepted. It has no relatives to
// ask for, so the rebuilt one reports none.
TEST_F(NaryConversion, CategoriesWithoutICategory2AreRebuiltWithoutRelatives) {
    const auto source = MakeHostObject<CategoryList>(
        std::vector<oqa::Ptr<fc::ICategory>>{MakeHostObject<PlainCategory>(fc::CategoryId{{3}})});
    const oqa::Ptr<oqa::IEnumerator> converted = fc::ConvertCategories(
        tracer.Get(), *categoryFactory, *expressions, *ruleFactory, source.Get());
    ASSERT_EQ(converted->MoveNext(), oqa::sOk);
    oqa::Ptr<oqa::IObject> object;
    ASSERT_EQ(converted->GetCurrent(object.Ref()), oqa::sOk);
    const auto category2 = oqa::TryQuery<fc::ICategory2>(object.Get());
    ASSERT_TRUE(category2);  // the module's categories always answer ICategory2
    // The made-up address shows whether GetChildren really writes its output: only a store can
    // turn it into null. It is compared and never dereferenced.
    oqa::IEnumerator* relatives = reinterpret_cast<oqa::IEnumerator*>(0x1);
    EXPECT_EQ(category2->GetChildren(&relatives), oqa::sOk);
    EXPECT_EQ(relatives, nullptr);
    std::u16string name;
    category2->GetName(&name);
    EXPECT_EQ(name, u"plain");
}

// The checks walk through the states in order, and each depends on the position left by the one
// before: ahead of the first element, on a, on b, past the end, after Reset. Moving a line changes
// what the later ones see.
TEST_F(NaryConversion, CategoryListEnumeratorProtocol) {
    oqa::Ptr<fc::ICategory> a, b;
    // Both categories get the same default id, so only the names tell them apart, and the list
    // must keep both.
    ASSERT_EQ(categoryFactory->CreateCategory({}, u"a", u"", nullptr, nullptr, a.Ref()), oqa::sOk);
    ASSERT_EQ(categoryFactory->CreateCategory({}, u"b", u"", nullptr, nullptr, b.Ref()), oqa::sOk);
    class Two final : public HostObject<Two, oqa::IEnumerator> {
    public:
        Two(oqa::Ptr<fc::ICategory> a, oqa::Ptr<fc::ICategory> b) : m_items{a, b} {}
        oqa::result_t MoveNext() noexcept override {
            return m_next < 2 ? (m_current = m_next++, oqa::sOk) : oqa::sFalse;
        }
        // Hands out a counted reference, because the caller releases what it gets. Without AddRef
        // that release would use up the reference held by m_items.
        oqa::result_t GetCurrent(oqa::IObject** element) noexcept override {
            *element = m_items[m_current].Get();
            (*element)->AddRef();
            return oqa::sOk;
        }
        oqa::result_t Reset() noexcept override {
            m_next = 0;
            return oqa::sOk;
        }

    private:
        oqa::Ptr<fc::ICategory> m_items[2];
        int m_next = 0;
        int m_current = 0;
    };
    const auto source = MakeHostObject<Two>(a, b);
    const oqa::Ptr<oqa::IEnumerator> list = fc::ConvertCategories(
        tracer.Get(), *categoryFactory, *expressions, *ruleFactory, source.Get());
    // Call this only once the list has reached an element, since the result of the query is used
    // at once.
    auto currentName = [&] {
        oqa::Ptr<oqa::IObject> object;
        EXPECT_EQ(list->GetCurrent(object.Ref()), oqa::sOk);
        std::u16string name;
        oqa::TryQuery<fc::ICategory>(object.Get())->GetName(&name);
        return name;
    };

    oqa::Ptr<oqa::IObject> none;
    EXPECT_EQ(list->GetCurrent(none.Ref()), oqa::eInvalidState);
    EXPECT_TRUE(tracer->Contains(300, "Call MoveNext() before GetCurrent()"));
    EXPECT_EQ(list->MoveNext(), oqa::sOk);
    EXPECT_EQ(currentName(), u"a");
    EXPECT_EQ(list->MoveNext(), oqa::sOk);
    EXPECT_EQ(currentName(), u"b");
    EXPECT_EQ(list->MoveNext(), oqa::sFalse);
    EXPECT_EQ(currentName(), u"b");  // stays on the last
    // Reset goes back to before the first element and not onto it; otherwise the next MoveNext
    // would land on b.
    EXPECT_EQ(list->Reset(), oqa::sOk);
    EXPECT_EQ(list->MoveNext(), oqa::sOk);
    EXPECT_EQ(currentName(), u"a");
    oqa::Ptr<oqa::IObject> cloneable;
    EXPECT_EQ(list->QueryInterface(oqa::ICloneable::Id, cloneable.RefVoid()), oqa::eNoInterface);

    const oqa::Ptr<oqa::IEnumerator> empty =
        fc::ConvertCategories(tracer.Get(), *categoryFactory, *expressions, *ruleFactory, nullptr);
    // With no elements, MoveNext never makes one current, so GetCurrent fails just as it does
    // before the first move.
    EXPECT_EQ(empty->MoveNext(), oqa::sFalse);
    EXPECT_EQ(empty->GetCurrent(none.Ref()), oqa::eInvalidState);
}

// The source is read during the call itself, so its error comes out of ConvertCategories and not
// later out of the returned list. An error code must not be taken for the normal end, which is
// sFalse.
TEST_F(NaryConversion, ConvertCategoriesStopsAtAFailingEnumerator) {
    class Broken final : public HostObject<Broken, oqa::IEnumerator> {
    public:
        // MoveNext and GetCurrent fail with different codes, so the expected eAccessDenied can
        // only come from MoveNext. Reset succeeds, as a failure there would hide the one under
        // test.
        oqa::result_t MoveNext() noexcept override { return oqa::eAccessDenied; }
        oqa::result_t GetCurrent(oqa::IObject**) noexcept override { return oqa::eNotReady; }
        oqa::result_t Reset() noexcept override { return oqa::sOk; }
    };
    const auto source = MakeHostObject<Broken>();
    EXPECT_EQ(ThrownResult([&] {
                  fc::ConvertCategories(tracer.Get(), *categoryFactory, *expressions, *ruleFactory,
                                        source.Get());
              }),
              oqa::eAccessDenied);
}

}  // namespace
}  // namespace fc::testing
