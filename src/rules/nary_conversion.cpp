// Rebuilding rules and categories around converted expression trees.

#include <vector>

#include "framework/check.h"
#include "framework/interface_lookup.h"
#include "framework/trace_origins.h"
#include "rules/category_list_enumerator.h"
#include "rules/nary_conversion.h"

namespace fc {
namespace {

namespace line = origin::conversion_line;

// Turns a failed result into an exception, so the conversion code can run straight through. The
// line argument comes from the conversion_line constants and not from this file's own position.
void Check(oqa::result_t result, int sourceLine) {
    oqa::CheckResult(result, origin::kFileCategorizer, sourceLine);
}

// MoveNext that gives true on an element, false at the end, and throws otherwise.
template <class Enumerator>
bool MoveToNext(Enumerator& enumerator, int sourceLine) {
    // sFalse marks the end and has to be sorted out before Check. Without this test the end would
    // be taken for an element or for a failure.
    const oqa::result_t moved = enumerator.MoveNext();
    if (moved == oqa::sFalse)
        return false;
    Check(moved, sourceLine);
    return true;
}

// Builds a new category from what the getters of the old one return. Either rule enumerator may be
// null: ConvertRules passes null through, and the factory then receives null for that set.
oqa::Ptr<ICategory> ConvertCategory(oqa::ITracer* tracer, ICategoryFactory& categoryFactory,
                                    IExpressionFactory2& expressions, IRuleFactory& ruleFactory,
                                    ICategory& category) {
    oqa::Ptr<IRuleEnumerator> inclusion;
    Check(category.GetInclusionRules(inclusion.Ref()), line::kGetInclusionRules);
    const oqa::Ptr<IRuleEnumerator> convertedInclusion =
        ConvertRules(tracer, expressions, ruleFactory, inclusion.Get());
    oqa::Ptr<IRuleEnumerator> exclusion;
    Check(category.GetExclusionRules(exclusion.Ref()), line::kGetExclusionRules);
    const oqa::Ptr<IRuleEnumerator> convertedExclusion =
        ConvertRules(tracer, expressions, ruleFactory, exclusion.Get());

    CategoryId id;
    Check(category.GetId(&id), line::kGetId);
    std::u16string name;
    Check(category.GetName(&name), line::kGetName);
    std::u16string description;
    Check(category.GetDescription(&description), line::kGetDescription);

    oqa::Ptr<ICategory> converted;
    // Only a category that answers ICategory2 has children and parents to carry over, and these
    // need the factory's CreateCategory2. Any other category takes the plain CreateCategory path
    // below.
    if (const oqa::Ptr<ICategory2> category2 = oqa::TryQuery<ICategory2>(&category)) {
        const oqa::Ptr<ICategoryFactory2> factory2 =
            oqa::query_interface_cast<ICategoryFactory2>(&categoryFactory);
        // Both enumerators go to the new category as they are. They still list the categories the
        // source listed, not their converted counterparts.
        oqa::Ptr<oqa::IEnumerator> children;
        Check(category2->GetChildren(children.Ref()), line::kGetChildren);
        oqa::Ptr<oqa::IEnumerator> parents;
        Check(category2->GetParents(parents.Ref()), line::kGetParents);
        Check(factory2->CreateCategory2(id, name, description, convertedInclusion.Get(),
                                        convertedExclusion.Get(), children.Get(), parents.Get(),
                                        converted.Ref()),
              line::kCreateCategory2);
    } else {
        Check(categoryFactory.CreateCategory(id, name, description, convertedInclusion.Get(),
                                             convertedExclusion.Get(), converted.Ref()),
              line::kCreateCategory);
    }
    return converted;
}

}  // namespace

oqa::Ptr<IRuleEnumerator> ConvertRules(oqa::ITracer* tracer, IExpressionFactory2& expressions,
                                       IRuleFactory& ruleFactory, IRuleEnumerator* rules) {
    // Null in gives null out, which keeps "no rule set" apart from an empty one: an enumerator
    // without elements yields a new enumerator over an empty list.
    if (!rules)
        return nullptr;
    oqa::Ptr<IRuleList> list;
    Check(ruleFactory.CreateRuleList(list.Ref()), line::kCreateRuleList);
    // An earlier reader may have left the enumerator part way or at its end, and rules would then
    // be skipped without any error. The caller's position is lost in turn.
    Check(rules->Reset(), line::kResetRules);
    while (MoveToNext(*rules, line::kNextRule)) {
        oqa::Ptr<IRule> rule;
        Check(rules->GetCurrent(rule.Ref()), line::kCurrentRule);
        oqa::Ptr<IExpression> expression;
        // A rule whose getter reports a failure, such as no expression being held, stops the whole
        // conversion here instead of being left out.
        Check(rule->GetExpression(expression.Ref()), line::kGetRuleExpression);
        const oqa::Ptr<IExpression> converted =
            ConvertExpression(tracer, expressions, expression.Get());
        std::int32_t weight = 0;
        Check(rule->GetWeight(&weight), line::kGetWeight);
        oqa::Ptr<IRule> convertedRule;
        Check(ruleFactory.CreateRule(converted.Get(), weight, convertedRule.Ref()),
              line::kCreateRule);
        // Rules are added in the order they are read, each with its own weight, so the new list
        // lines up with the old one.
        Check(list->Add(convertedRule.Get()), line::kAddRule);
    }
    oqa::Ptr<IRuleEnumerator> enumerator;
    Check(list->GetEnumerator(enumerator.Ref()), line::kGetRuleEnumerator);
    return enumerator;
}

oqa::Ptr<oqa::IEnumerator> ConvertCategories(oqa::ITracer* tracer,
                                             ICategoryFactory& categoryFactory,
                                             IExpressionFactory2& expressions,
                                             IRuleFactory& ruleFactory,
                                             oqa::IEnumerator* categories) {
    // Unlike ConvertRules, a null input does not give null: the vector stays empty and the caller
    // gets an enumerator without elements.
    std::vector<oqa::Ptr<ICategory>> converted;
    if (categories) {
        Check(categories->Reset(), line::kResetCategories);
        while (MoveToNext(*categories, line::kNextCategory)) {
            oqa::Ptr<oqa::IObject> current;
            Check(categories->GetCurrent(current.Ref()), line::kCurrentCategory);
            const oqa::Ptr<ICategory> category =
                oqa::query_interface_cast<ICategory>(current.Get());
            // Check throws for this failure code, so the dereference below is reached only with a
            // real category.
            if (!category)
                Check(oqa::eNotInitialized, line::kCurrentCategory);
            // If one category fails, the exception leaves the function and the vector releases
            // those already converted. The caller gets the full list or none of it.
            converted.push_back(
                ConvertCategory(tracer, categoryFactory, expressions, ruleFactory, *category));
        }
    }
    return MakeCategoryListEnumerator(tracer, std::move(converted));
}

}  // namespace fc
