/*
 * Implements the exported category factory and its creation from the caller's services. The
 * creating methods share one path: refuse a null out pointer, make the object, hand its pointer
 * over, and let the handler at the end deal with anything thrown. One tracer, fixed at
 * construction, serves those handlers and is passed on to the expression factories, rule factories
 * and arenas made here.
 */
#include "rules/category_factory.h"
#include "rules/rule_arena.h"

#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "rules/rule_objects.h"

namespace fc {
namespace {

// The IRuleArenaSource base is what gives the module's own code CreateRuleArena on the same object
// that outside callers use as a plain category factory.
class CategoryFactory final
    : public oqa::Object<CategoryFactory, ICategoryFactory2, detail::IRuleArenaSource> {
public:
    explicit CategoryFactory(oqa::ITracer* tracer) : m_tracer(tracer) {}

    oqa::result_t CreateCategory(const CategoryId& id, std::u16string_view name,
                                 std::u16string_view description, IRuleEnumerator* inclusionRules,
                                 IRuleEnumerator* exclusionRules,
                                 ICategory** category) noexcept override try {
        // Designated initialisers have to follow the member order of CategoryMembers. Children and
        // parents are not named here, so they take their defaults; the name and description are
        // copied, so the caller's views need to last only for this call.
        if (!category)
            return oqa::eInvalidArgument;
        *category = MakeCategory({.id = id,
                                  .name = std::u16string(name),
                                  .description = std::u16string(description),
                                  .inclusionRules = inclusionRules,
                                  .exclusionRules = exclusionRules})
                        .Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t Reserved() noexcept override { return oqa::eNotFound; }

    oqa::result_t CreateExpressionFactory(IExpressionFactory2** factory) noexcept override try {
        // MakeExpressionFactory gives an IExpressionFactory3, whose pointer converts to the older
        // interface asked for here without a query.
        if (!factory)
            return oqa::eInvalidArgument;
        *factory = MakeExpressionFactory(m_tracer.Get()).Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateRuleFactory(IRuleFactory** factory) noexcept override try {
        if (!factory)
            return oqa::eInvalidArgument;
        *factory = MakeRuleFactory(m_tracer.Get()).Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateCategory2(const CategoryId& id, std::u16string_view name,
                                  std::u16string_view description, IRuleEnumerator* inclusionRules,
                                  IRuleEnumerator* exclusionRules, oqa::IEnumerator* children,
                                  oqa::IEnumerator* parents, ICategory** category) noexcept override
        try {
        // Children and parents should answer ICloneable when given, because the category's getters
        // clone them on each call; one that does not is accepted here, and GetChildren or
        // GetParents fails later. A null one makes its getter succeed with null.
        if (!category)
            return oqa::eInvalidArgument;
        *category = MakeCategory({.id = id,
                                  .name = std::u16string(name),
                                  .description = std::u16string(description),
                                  .inclusionRules = inclusionRules,
                                  .exclusionRules = exclusionRules,
                                  .children = children,
                                  .parents = parents})
                        .Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateRuleArena(detail::RuleArena** arena) noexcept override try {
        // RuleArena::Create already returns a raw pointer, so unlike the other methods there is no
        // owning pointer to detach from.
        if (!arena)
            return oqa::eInvalidArgument;
        *arena = detail::RuleArena::Create(m_tracer.Get());
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    const oqa::Ptr<oqa::ITracer> m_tracer;
};

}  // namespace

oqa::Ptr<ICategoryFactory2> MakeCategoryFactory(oqa::ITracer* tracer) {
    return oqa::MakeObject<CategoryFactory>(tracer);
}

oqa::Ptr<oqa::IObject> CreateCategoryFactoryObject(const oqa::CreationParameters& parameters) {
    // The choice is made once: when a provider is given but has no tracer, the locator is not
    // asked as a second try.
    oqa::IServiceLocator* services =
        parameters.serviceProvider ? parameters.serviceProvider : parameters.serviceLocator;
    // This local reference keeps the tracer alive until the factory has taken its own.
    const oqa::Ptr<oqa::ITracer> tracer = oqa::GetInterface<oqa::ITracer>(services);
    return MakeCategoryFactory(tracer.Get());
}

}  // namespace fc
