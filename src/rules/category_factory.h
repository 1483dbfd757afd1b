#pragma once
// The exported category factory and direct constructors of the module's factories.

#include "fc/category_factory.h"
#include "oqa/creation_parameters.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

// The class-table creator of CategoryFactory: the tracer comes from the service provider
// (7th parameter) when one is given, else from the service locator; a lookup failure
// throws oqa::GetInterfaceException.
oqa::Ptr<oqa::IObject> CreateCategoryFactoryObject(const oqa::CreationParameters& parameters);

// Factories holding `tracer` (may be null: failures are then not traced).
oqa::Ptr<ICategoryFactory2> MakeCategoryFactory(oqa::ITracer* tracer);
oqa::Ptr<IExpressionFactory3> MakeExpressionFactory(oqa::ITracer* tracer);
oqa::Ptr<IRuleFactory> MakeRuleFactory(oqa::ITracer* tracer);

}  // namespace fc
