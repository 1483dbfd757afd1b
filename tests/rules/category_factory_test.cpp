/*
 * Exercises rules, rule lists and categories through the fixture's factories and compares result
 * codes, pointers and enumerator positions. Text trees become expressions, expressions become
 * rules, rules go into a list, and the list's enumerator is what a category takes as its inclusion
 * or exclusion rules. Enumerators carry a position, so the order of MoveNext, GetCurrent and Reset
 * calls is part of what is checked. The last test works without the fixture and builds the factory
 * from its own service locators, to see which tracer it takes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "oqa/creation_parameters.h"
#include "rules_fixture.h"
#include "support/host_categories.h"
#include "support/host_object.h"
#include "support/thrown_result.h"
#include "tree_text.h"

namespace fc::testing {
namespace {

class RulesAndCategories : public RulesFixture {
protected:
    // Uses EXPECT because ASSERT macros return without a value and do not compile in a function
    // that returns one. A failed creation is therefore recorded, and the helper still returns the
    // pointer it has.
    oqa::Ptr<fc::IRule> MakeRule(const char* tree, std::int32_t weight) {
        const oqa::Ptr<fc::IExpression> expression = BuildTree(*expressions, tree);
        oqa::Ptr<fc::IRule> rule;
        EXPECT_EQ(ruleFactory->CreateRule(expression.Get(), weight, rule.Ref()), oqa::sOk);
        return rule;
    }

    // The local list is released on return, so the enumerator alone has to keep the rules alive.
    // An empty vector still gives an enumerator, not null.
    oqa::Ptr<fc::IRuleEnumerator> MakeRules(const std::vector<oqa::Ptr<fc::IRule>>& rules) {
        oqa::Ptr<fc::IRuleList> list;
        EXPECT_EQ(ruleFactory->CreateRuleList(list.Ref()), oqa::sOk);
        for (const oqa::Ptr<fc::IRule>& rule : rules)
            EXPECT_EQ(list->Add(rule.Get()), oqa::sOk);
        oqa::Ptr<fc::IRuleEnumerator> enumerator;
        EXPECT_EQ(list->GetEnumerator(enumerator.Ref()), oqa::sOk);
        return enumerator;
    }

    // Sets bytes 0 and 15, so that comparing ids also notices a copy that loses its far end. Two
    // ids from here are equal when their `first` values are.
    static fc::CategoryId Id(std::uint8_t first) {
        fc::CategoryId id;
        id.bytes[0] = first;
        id.bytes[15] = 0xEE;
        return id;
    }
};

TEST_F(RulesAndCategories, RuleKeepsItsExpressionAndWeight) {
    const oqa::Ptr<fc::IExpression> expression = BuildTree(*expressions, "And(a,b)");
    for (const std::int32_t weight : {0, -5, 2147483647}) {
        oqa::Ptr<fc::IRule> rule;
        ASSERT_EQ(ruleFactory->CreateRule(expression.Get(), weight, rule.Ref()), oqa::sOk);
        // 1 is none of the tested weights, so a getter that reports success without writing is
        // caught.
        std::int32_t got = 1;
        EXPECT_EQ(rule->GetWeight(&got), oqa::sOk);
        EXPECT_EQ(got, weight);
        oqa::Ptr<fc::IExpression> held;
        EXPECT_EQ(rule->GetExpression(held.Ref()), oqa::sOk);
        EXPECT_EQ(held, expression);
    }

    oqa::Ptr<fc::IRule> empty;
    // A missing expression does not stop creation. It shows only when GetExpression is called,
    // which then fails with eNotInitialized.
    ASSERT_EQ(ruleFactory->CreateRule(nullptr, 1, empty.Ref()), oqa::sOk);
    oqa::Ptr<fc::IExpression> none;
    EXPECT_EQ(empty->GetExpression(none.Ref()), oqa::eNotInitialized);
}

TEST_F(RulesAndCategories, RuleEnumeratorProtocol) {
    const oqa::Ptr<fc::IRule> r1 = MakeRule("a", 1);
    const oqa::Ptr<fc::IRule> r2 = MakeRule("b", 2);
    const oqa::Ptr<fc::IRuleEnumerator> rules = MakeRules({r1, r2});
    oqa::Ptr<fc::IRule> current;
    // The enumerator starts before the first rule, and eNotReady marks that state apart from
    // eOutOfRange, which marks the state past the end.
    EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::eNotReady);
    EXPECT_EQ(rules->MoveNext(), oqa::sOk);
    EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::sOk);
    EXPECT_EQ(current, r1);
    EXPECT_EQ(rules->MoveNext(), oqa::sOk);
    EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::sOk);
    EXPECT_EQ(current, r2);
    // Two rules are used up, so the third MoveNext goes past the end. A fourth gives sFalse again
    // and does not wrap round to r1.
    EXPECT_EQ(rules->MoveNext(), oqa::sFalse);
    EXPECT_EQ(rules->MoveNext(), oqa::sFalse);
    EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::eOutOfRange);
    // Reset goes back to before the first rule, not onto it, so a MoveNext is needed before
    // GetCurrent works again.
    EXPECT_EQ(rules->Reset(), oqa::sOk);
    EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::eNotReady);
    EXPECT_EQ(rules->MoveNext(), oqa::sOk);
    EXPECT_EQ(rules->GetCurrent(current.Ref()), oqa::sOk);
    EXPECT_EQ(current, r1);

    const oqa::Ptr<fc::IRuleEnumerator> none = MakeRules({});
    // With no rules the first MoveNext already goes past the end, so GetCurrent gives eOutOfRange
    // and not eNotReady.
    EXPECT_EQ(none->MoveNext(), oqa::sFalse);
    EXPECT_EQ(none->GetCurrent(current.Ref()), oqa::eOutOfRange);
}

TEST_F(RulesAndCategories, RuleListEnumeratorsShareTheList) {
    oqa::Ptr<fc::IRuleList> list;
    ASSERT_EQ(ruleFactory->CreateRuleList(list.Ref()), oqa::sOk);
    oqa::Ptr<fc::IRuleEnumerator> first, second;
    ASSERT_EQ(list->GetEnumerator(first.Ref()), oqa::sOk);
    ASSERT_EQ(list->GetEnumerator(second.Ref()), oqa::sOk);
    EXPECT_NE(first, second);
    // The temporary rule pointer is gone after this statement, so the list needs a reference of
    // its own.
    EXPECT_EQ(list->Add(MakeRule("a", 1).Get()), oqa::sOk);
    // The refused null must leave no entry behind: `first` finds one rule and then the end.
    EXPECT_EQ(list->Add(nullptr), oqa::eInvalidArgument);
    EXPECT_EQ(first->MoveNext(), oqa::sOk);  // sees the rule added after it was made
    EXPECT_EQ(second->MoveNext(), oqa::sOk);
    EXPECT_EQ(first->MoveNext(), oqa::sFalse);
    list = nullptr;  // the enumerators keep the rules alive
    oqa::Ptr<fc::IRule> rule;
    EXPECT_EQ(second->GetCurrent(rule.Ref()), oqa::sOk);
    std::int32_t weight = 0;
    EXPECT_EQ(rule->GetWeight(&weight), oqa::sOk);
    EXPECT_EQ(weight, 1);
}

TEST_F(RulesAndCategories, CategoryFactoryAnswersBothVersionsAtOnePointer) {
    void* first = nullptr;
    void* second = nullptr;
    void* primary = nullptr;
    ASSERT_EQ(categoryFactory->QueryInterface(0x20D148DE, &first), oqa::sOk);
    ASSERT_EQ(categoryFactory->QueryInterface(0x7B9E9096, &second), oqa::sOk);
    ASSERT_EQ(categoryFactory->QueryInterface(0, &primary), oqa::sOk);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, primary);
    // Gives back the three references that the successful queries added. The fixture's own
    // reference keeps the factory alive for the call below.
    for (int i = 0; i < 3; ++i)
        categoryFactory->Release();
    EXPECT_EQ(categoryFactory->Reserved(), oqa::eNotFound);

    // The expression factory answers its three versions at one pointer too.
    for (const oqa::InterfaceId iid : {0xCAEAF8D5u, 0xECA672AEu, 0x9BA14238u}) {
        void* found = nullptr;
        ASSERT_EQ(expressions->QueryInterface(iid, &found), oqa::sOk);
        EXPECT_EQ(found, expressions.Get());
        expressions->Release();
    }
}

TEST_F(RulesAndCategories, CategoryCopiesItsMembersAndHandsOutTheSharedRuleEnumerators) {
    const oqa::Ptr<fc::IRuleEnumerator> inclusion = MakeRules({MakeRule("a", 1), MakeRule("b", 2)});
    const oqa::Ptr<fc::IRuleEnumerator> exclusion = MakeRules({MakeRule("c", 3)});
    std::u16string name = u"Browsers";
    oqa::Ptr<fc::ICategory> category;
    ASSERT_EQ(categoryFactory->CreateCategory(Id(7), name, u"Web browsers", inclusion.Get(),
                                              exclusion.Get(), category.Ref()),
              oqa::sOk);
    // If the category kept a view of the caller's string instead of a copy, GetName below would
    // see this text.
    name = u"changed";

    fc::CategoryId id;
    std::u16string text;
    EXPECT_EQ(category->GetId(&id), oqa::sOk);
    EXPECT_EQ(id, Id(7));
    EXPECT_EQ(category->GetName(&text), oqa::sOk);
    EXPECT_EQ(text, u"Browsers");
    EXPECT_EQ(category->GetDescription(&text), oqa::sOk);
    EXPECT_EQ(text, u"Web browsers");

    oqa::Ptr<fc::IRuleEnumerator> once, twice, excluded;
    ASSERT_EQ(category->GetInclusionRules(once.Ref()), oqa::sOk);
    ASSERT_EQ(category->GetInclusionRules(twice.Ref()), oqa::sOk);
    ASSERT_EQ(category->GetExclusionRules(excluded.Ref()), oqa::sOk);
    // The category passes on the enumerator object it was given and makes no fresh one, in
    // contrast to children and parents.
    EXPECT_EQ(once, inclusion);
    EXPECT_EQ(twice, inclusion);
    EXPECT_EQ(excluded, exclusion);
    // One position for all holders.
    EXPECT_EQ(once->MoveNext(), oqa::sOk);
    // Inclusion holds two rules. `once` moves to the first, `twice` moves the same position to the
    // second, and the next move of `once` meets the end. A caller that wants to start over has to
    // call Reset, and this moves the other holders too.
    EXPECT_EQ(twice->MoveNext(), oqa::sOk);
    EXPECT_EQ(once->MoveNext(), oqa::sFalse);

    // Made by slot 3: still an ICategory2, without relatives.
    const auto category2 = oqa::TryQuery<fc::ICategory2>(category.Get());
    ASSERT_TRUE(category2);
    EXPECT_EQ(static_cast<void*>(category2.Get()), static_cast<void*>(category.Get()));
    // A marker address that is not null proves that the getter writes null itself. It sits in a
    // raw pointer because a smart pointer would try to release it.
    oqa::IEnumerator* relatives = reinterpret_cast<oqa::IEnumerator*>(0x1);
    EXPECT_EQ(category2->GetChildren(&relatives), oqa::sOk);
    EXPECT_EQ(relatives, nullptr);
    relatives = reinterpret_cast<oqa::IEnumerator*>(0x1);
    EXPECT_EQ(category2->GetParents(&relatives), oqa::sOk);
    EXPECT_EQ(relatives, nullptr);
}

TEST_F(RulesAndCategories, CategoryWithoutRulesHandsOutNull) {
    oqa::Ptr<fc::ICategory> category;
    ASSERT_EQ(categoryFactory->CreateCategory(Id(1), u"", u"", nullptr, nullptr, category.Ref()),
              oqa::sOk);
    // Missing rules are a normal state here: the getter succeeds and writes null over the marker.
    // A rule without an expression fails its getter instead.
    fc::IRuleEnumerator* rules = reinterpret_cast<fc::IRuleEnumerator*>(0x1);
    EXPECT_EQ(category->GetInclusionRules(&rules), oqa::sOk);
    EXPECT_EQ(rules, nullptr);
    rules = reinterpret_cast<fc::IRuleEnumerator*>(0x1);
    EXPECT_EQ(category->GetExclusionRules(&rules), oqa::sOk);
    EXPECT_EQ(rules, nullptr);
}

TEST_F(RulesAndCategories, ChildrenAndParentsAreFreshClones) {
    oqa::Ptr<fc::ICategory> child;
    ASSERT_EQ(categoryFactory->CreateCategory(Id(2), u"child", u"", nullptr, nullptr, child.Ref()),
              oqa::sOk);
    const auto children = MakeHostObject<CategoryList>(std::vector<oqa::Ptr<fc::ICategory>>{child});
    const auto parents = MakeHostObject<CategoryList>(std::vector<oqa::Ptr<fc::ICategory>>{});
    oqa::Ptr<fc::ICategory> category;
    ASSERT_EQ(categoryFactory->CreateCategory2(Id(1), u"parent", u"", nullptr, nullptr,
                                               children.Get(), parents.Get(), category.Ref()),
              oqa::sOk);
    const auto category2 = oqa::TryQuery<fc::ICategory2>(category.Get());

    oqa::Ptr<oqa::IEnumerator> first, second;
    ASSERT_EQ(category2->GetChildren(first.Ref()), oqa::sOk);
    // Moved on before the second call, so a position shared with it would show.
    EXPECT_EQ(first->MoveNext(), oqa::sOk);
    ASSERT_EQ(category2->GetChildren(second.Ref()), oqa::sOk);
    EXPECT_NE(first, second);
    EXPECT_NE(static_cast<oqa::IEnumerator*>(children.Get()), first.Get());
    // Two GetChildren calls account for both clones, so creating the category made none.
    EXPECT_EQ(children->clones, 2);
    // The second starts before the first child although the first has moved on.
    EXPECT_EQ(second->MoveNext(), oqa::sOk);
    oqa::Ptr<oqa::IObject> got;
    ASSERT_EQ(second->GetCurrent(got.Ref()), oqa::sOk);
    EXPECT_EQ(static_cast<void*>(got.Get()), static_cast<void*>(child.Get()));
    EXPECT_EQ(second->MoveNext(), oqa::sFalse);

    oqa::Ptr<oqa::IEnumerator> parentList;
    ASSERT_EQ(category2->GetParents(parentList.Ref()), oqa::sOk);
    // An empty list still gives an enumerator, whereas a category made without lists gives null.
    EXPECT_EQ(parentList->MoveNext(), oqa::sFalse);
    EXPECT_EQ(parents->clones, 1);
}

TEST_F(RulesAndCategories, RelativesWithoutICloneableFailGetChildren) {
    const auto plain = MakeHostObject<CategoryList>(std::vector<oqa::Ptr<fc::ICategory>>{});
    // A host enumerator that answers only IEnumerator.
    class NotCloneable final : public HostObject<NotCloneable, oqa::IEnumerator> {
    public:
        oqa::result_t MoveNext() noexcept override { return oqa::sFalse; }
        oqa::result_t GetCurrent(oqa::IObject**) noexcept override { return oqa::eNotReady; }
        oqa::result_t Reset() noexcept override { return oqa::sOk; }
    };
    const auto notCloneable = MakeHostObject<NotCloneable>();
    oqa::Ptr<fc::ICategory> category;
    // Creation accepts the enumerator as it is. The lack of cloning comes to light at GetChildren,
    // as eNoInterface.
    ASSERT_EQ(categoryFactory->CreateCategory2(Id(1), u"", u"", nullptr, nullptr,
                                               notCloneable.Get(), plain.Get(), category.Ref()),
              oqa::sOk);
    const auto category2 = oqa::TryQuery<fc::ICategory2>(category.Get());
    oqa::Ptr<oqa::IEnumerator> relatives;
    EXPECT_EQ(category2->GetChildren(relatives.Ref()), oqa::eNoInterface);
    EXPECT_EQ(category2->GetParents(relatives.Ref()), oqa::sOk);
}

TEST(CategoryFactoryCreation, TakesItsTracerFromTheServiceProviderWhenGiven) {
    const auto locatorTracer = RecordingTracer::Create();
    const auto providerTracer = RecordingTracer::Create();
    const auto locator = TestServiceLocator::Create();
    const auto provider = TestServiceLocator::Create();
    locator->Register<oqa::ITracer>(locatorTracer.Get());
    provider->Register<oqa::ITracer>(providerTracer.Get());

    oqa::CreationParameters parameters;
    parameters.serviceLocator = locator.Get();
    parameters.serviceProvider = provider.Get();
    const oqa::Ptr<oqa::IObject> object = fc::CreateCategoryFactoryObject(parameters);
    // With both sources given, the provider is asked once and the locator not at all.
    EXPECT_EQ(locator->LookupCount(oqa::ITracer::Id), 0);
    EXPECT_EQ(provider->LookupCount(oqa::ITracer::Id), 1);

    // Failures of its factories are traced with that tracer.
    const auto factory = oqa::TryQuery<fc::ICategoryFactory>(object.Get());
    oqa::Ptr<fc::IExpressionFactory2> expressions;
    ASSERT_EQ(factory->CreateExpressionFactory(expressions.Ref()), oqa::sOk);
    oqa::Ptr<fc::IExpression> e;
    EXPECT_EQ(expressions->CreateFileFlagExpression(e.Ref()), oqa::sOk);
    EXPECT_EQ(expressions->CreateInListExpression(fc::EnumHolder(), {}, e.Ref()),
              oqa::eExceptionWithoutResult);
    EXPECT_TRUE(providerTracer->Contains(300, "Not initialized"));
    EXPECT_TRUE(locatorTracer->Lines().empty());

    // Without a provider the locator serves; without a tracer creation fails.
    parameters.serviceProvider = nullptr;
    EXPECT_TRUE(fc::CreateCategoryFactoryObject(parameters));
    EXPECT_EQ(locator->LookupCount(oqa::ITracer::Id), 1);
    // From here the lookup itself fails. Creation lets that result out as an exception, so
    // eAccessDenied arrives unchanged.
    locator->RegisterFailure(oqa::ITracer::Id, 0, oqa::eAccessDenied);
    EXPECT_EQ(ThrownResult([&] { fc::CreateCategoryFactoryObject(parameters); }),
              oqa::eAccessDenied);
}

}  // namespace
}  // namespace fc::testing
