#pragma once
// The factories of the rule model as a host gets them: a CategoryFactory made by the
// class-table creator from creation parameters, and the factories it hands out. Checks on
// tear-down that every module object made during the test was released.

#include <gtest/gtest.h>

#include "fc/category_factory.h"
#include "framework/object_model.h"
#include "oqa/creation_parameters.h"
#include "rules/category_factory.h"
#include "support/recording_tracer.h"
#include "support/test_service_locator.h"

namespace fc::testing {

class RulesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_liveAtStart = oqa::LiveObjectCount();
        locator->Register<oqa::ITracer>(tracer.Get());
        oqa::CreationParameters parameters;
        parameters.serviceLocator = locator.Get();
        const oqa::Ptr<oqa::IObject> object = fc::CreateCategoryFactoryObject(parameters);
        ASSERT_EQ(object->QueryInterface(fc::ICategoryFactory2::Id, categoryFactory.RefVoid()),
                  oqa::sOk);
        ASSERT_EQ(categoryFactory->CreateExpressionFactory(expressions.Ref()), oqa::sOk);
        ASSERT_EQ(categoryFactory->CreateRuleFactory(ruleFactory.Ref()), oqa::sOk);
    }

    void TearDown() override {
        ReleaseAll();
        EXPECT_EQ(oqa::LiveObjectCount(), m_liveAtStart) << "module objects leaked";
    }

    // Derived fixtures release what they hold, then call this.
    virtual void ReleaseAll() {
        ruleFactory = nullptr;
        expressions = nullptr;
        categoryFactory = nullptr;
    }

    const oqa::Ptr<RecordingTracer> tracer = RecordingTracer::Create();
    const oqa::Ptr<TestServiceLocator> locator = TestServiceLocator::Create();
    oqa::Ptr<fc::ICategoryFactory2> categoryFactory;
    oqa::Ptr<fc::IExpressionFactory2> expressions;
    oqa::Ptr<fc::IRuleFactory> ruleFactory;

private:
    std::uint32_t m_liveAtStart = 0;
};

}  // namespace fc::testing
