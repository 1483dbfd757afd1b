// The rule model as a separately built host reaches it: the built module loaded by the
// host's module loader, the category factory made by class id, everything else through
// interfaces.

#include <gtest/gtest.h>

#include <memory>

#include "fc/fc.h"
#include "host/module_loader.h"
#include "support/expression_text.h"
#include "support/recording_tracer.h"
#include "support/test_service_locator.h"
#include "tree_text.h"

namespace fc::testing {
namespace {

// Loads the module and provides what a creation needs. The order of the members matters: both
// functions are taken from the module, so it comes first, and since members are destroyed in
// reverse it is also the last to go, after the locator and the tracer.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating the category factory looks up the tracer, so it must be registered before a
        // test calls createObject.
        locator->Register<oqa::ITracer>(tracer.Get());
        parameters.serviceLocator = locator.Get();
    }

    const std::shared_ptr<fc::host::ModuleLoader> module =
        fc::host::ModuleLoader::Load(FCAT_MODULE_PATH);
    const fc::host::CreateObjectFunction createObject = module->CreateObject();
    const fc::host::CanUnloadModuleFunction canUnload = module->CanUnloadModule();
    const oqa::Ptr<RecordingTracer> tracer = RecordingTracer::Create();
    const oqa::Ptr<TestServiceLocator> locator = TestServiceLocator::Create();
    oqa::CreationParameters parameters;
};

TEST_F(LoadedModule, BuildsCategoriesRulesAndTreesThroughTheCategoryFactory) {
    // The baseline: with nothing created yet, the module may be unloaded. The later checks measure
    // against this.
    ASSERT_EQ(canUnload(), oqa::sOk);
    {
        // All the smart pointers of this test live inside the block, so leaving it drops every
        // reference before the last check.
        oqa::Ptr<oqa::IObject> object;
        ASSERT_EQ(createObject(fc::CategoryFactoryClassId, &parameters, object.Ref()), oqa::sOk);
        EXPECT_EQ(canUnload(), oqa::sFalse);
        const auto categories = oqa::TryQuery<fc::ICategoryFactory2>(object.Get());
        ASSERT_TRUE(categories);
        oqa::Ptr<fc::IExpressionFactory2> expressions;
        oqa::Ptr<fc::IRuleFactory> rules;
        ASSERT_EQ(categories->CreateExpressionFactory(expressions.Ref()), oqa::sOk);
        ASSERT_EQ(categories->CreateRuleFactory(rules.Ref()), oqa::sOk);
        // The factory now lives on only through the queried interface, which must hold a reference
        // of its own.
        object = nullptr;

        const oqa::Ptr<fc::IExpression> tree = BuildTree(*expressions, "Or(a,AndN(b,Not(c)))");
        oqa::Ptr<fc::IRule> rule;
        ASSERT_EQ(rules->CreateRule(tree.Get(), 50, rule.Ref()), oqa::sOk);
        oqa::Ptr<fc::IRuleList> list;
        ASSERT_EQ(rules->CreateRuleList(list.Ref()), oqa::sOk);
        // CreateCategory takes its rules as an enumerator, so the rule goes through a list to
        // obtain one.
        ASSERT_EQ(list->Add(rule.Get()), oqa::sOk);
        oqa::Ptr<fc::IRuleEnumerator> inclusion;
        ASSERT_EQ(list->GetEnumerator(inclusion.Ref()), oqa::sOk);
        oqa::Ptr<fc::ICategory> category;
        // Only the first id byte is given and the rest become zero, which is why the text below
        // starts with "ab" and is zeros from there on. The null stands where a second rule
        // enumerator could go and is accepted.
        ASSERT_EQ(categories->CreateCategory(fc::CategoryId{{0xAB}}, u"name", u"description",
                                             inclusion.Get(), nullptr, category.Ref()),
                  oqa::sOk);
        oqa::Ptr<fc::IExpression> byCategory;
        ASSERT_EQ(expressions->CreateCategoryExpression(category.Get(), byCategory.Ref()),
                  oqa::sOk);
        EXPECT_EQ(ExpressionText(byCategory.Get()), "Cat(ab000000-0000-0000-0000-000000000000)");

        oqa::Ptr<fc::IRuleEnumerator> handedOut;
        ASSERT_EQ(category->GetInclusionRules(handedOut.Ref()), oqa::sOk);
        // The enumerator starts before its first rule, so it has to move once before GetCurrent
        // can deliver.
        ASSERT_EQ(handedOut->MoveNext(), oqa::sOk);
        oqa::Ptr<fc::IRule> current;
        ASSERT_EQ(handedOut->GetCurrent(current.Ref()), oqa::sOk);
        oqa::Ptr<fc::IExpression> expression;
        ASSERT_EQ(current->GetExpression(expression.Ref()), oqa::sOk);
        // The same text that the tree was built from comes back after passing through rule, list
        // and category.
        EXPECT_EQ(ExpressionText(expression.Get()), "Or(a,AndN(b,Not(c)))");
        // Everything made is kept alive by what is still held.
        EXPECT_EQ(canUnload(), oqa::sFalse);
    }
    // Leaving the block released everything, so the answer is back at the baseline; an object
    // still alive would keep it at sFalse.
    EXPECT_EQ(canUnload(), oqa::sOk);
}

TEST_F(LoadedModule, CategoryFactoryCreationFailsWithTheTracerLookupsCode) {
    // Takes the place of the tracer registered in SetUp, so the lookup during creation fails with
    // this code, which createObject must pass on.
    locator->RegisterFailure(oqa::ITracer::Id, 0, oqa::eAccessDenied);
    // A non-null start value that is never followed: it shows that a failed creation sets the
    // output to null and does not just leave it alone.
    oqa::IObject* object = reinterpret_cast<oqa::IObject*>(0x1);
    EXPECT_EQ(createObject(fc::CategoryFactoryClassId, &parameters, &object), oqa::eAccessDenied);
    EXPECT_EQ(object, nullptr);
    // The failed creation must not leave a half-made object that keeps the module loaded.
    EXPECT_EQ(canUnload(), oqa::sOk);
}

}  // namespace
}  // namespace fc::testing
