/*
 * Walks the expression trees of a categorizer's rules and notes which digests or checksum facts
 * they test. TestedFacts goes through categories and their rule lists, WalkRules hands each rule's
 * expression to one shared FieldCollector, and the collector recurses through And, Or and Not
 * nodes down to the field tests. Failures travel as result codes inside the visitor and as
 * exceptions outside it, and TestedFacts turns them into a default-built request.
 */
#include "fcat/tested_fields.h"

#include <stdexcept>

#include "fcat/category_view.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"

namespace fcat {
namespace {

// Records the fields of every operation in a tree. Lives on the stack for one walk.
class FieldCollector final : public oqa::StackObject<fc::IExpressionVisitor2> {
public:
    // Starts with nothing asked for. Visits only set members to true, so the result is a union and
    // does not depend on the order of the rules.
    fc::host::DescribeRequest request{false, false, false};

    // A null expression counts as nothing to visit. The exception thrown here must be caught in
    // the visit methods that call Walk again, because they are noexcept and an escaping exception
    // would end the process.
    void Walk(fc::IExpression* expression) {
        if (!expression)
            return;
        if (OQA_FAILED(expression->Apply(this)))
            throw std::runtime_error("cannot walk an expression");
    }

    oqa::result_t VisitStringOperation(fc::IStringOperationExpression* e) noexcept override {
        return String(e);
    }
    oqa::result_t VisitInList(fc::IInListExpression* e) noexcept override { return String(e); }
    oqa::result_t VisitNotInList(fc::INotInListExpression* e) noexcept override {
        return String(e);
    }
    oqa::result_t VisitNumberOperation(fc::INumberOperationExpression* e) noexcept override {
        fc::EnumHolder field;
        if (OQA_FAILED(e->GetField(&field)))
            return oqa::eUnexpected;
        if (field.value == fc::number_field::SignatureFlags)
            request.checksumState = true;
        return oqa::sOk;
    }
    // Version, category and file flag tests ask for none of the recorded facts. They return
    // success so that the walk can go on to their siblings.
    oqa::result_t VisitVersionOperation(fc::IVersionOperationExpression*) noexcept override {
        return oqa::sOk;
    }
    oqa::result_t VisitCategory(fc::ICategoryExpression*) noexcept override { return oqa::sOk; }
    oqa::result_t VisitFileFlag(fc::IFileFlagExpression*) noexcept override { return oqa::sOk; }
    oqa::result_t VisitAnd(fc::IAndExpression* e) noexcept override { return Binary(e); }
    oqa::result_t VisitOr(fc::IOrExpression* e) noexcept override { return Binary(e); }
    oqa::result_t VisitNot(fc::INotExpression* e) noexcept override try {
        oqa::Ptr<fc::IExpression> child;
        if (OQA_FAILED(e->GetExpression(child.Ref())))
            return oqa::eUnexpected;
        Walk(child.Get());
        return oqa::sOk;
    } catch (...) {
        // Turns the exception of a nested Walk back into a result code, which can pass through
        // Apply to the Walk further out.
        return oqa::eUnexpected;
    }
    oqa::result_t VisitAndN(fc::IAndNExpression* e) noexcept override { return Nary(e); }
    oqa::result_t VisitOrN(fc::IOrNExpression* e) noexcept override { return Nary(e); }

private:
    template <class Expression>
    oqa::result_t String(Expression* e) noexcept {
        fc::EnumHolder field;
        if (OQA_FAILED(e->GetField(&field)))
            return oqa::eUnexpected;
        // Hash and FileMd5Hash both need the MD5 digest. Other string fields leave the request
        // unchanged.
        switch (field.value) {
            case fc::string_field::Hash:
            case fc::string_field::FileMd5Hash:
                request.md5 = true;
                break;
            case fc::string_field::FileSha256Hash:
                request.sha256 = true;
                break;
            default:
                break;
        }
        return oqa::sOk;
    }
    template <class Expression>
    oqa::result_t Binary(Expression* e) noexcept try {
        oqa::Ptr<fc::IExpression> left, right;
        if (OQA_FAILED(e->GetLeftExpression(left.Ref())) ||
            OQA_FAILED(e->GetRightExpression(right.Ref())))
            return oqa::eUnexpected;
        Walk(left.Get());
        Walk(right.Get());
        return oqa::sOk;
    } catch (...) {
        return oqa::eUnexpected;
    }
    template <class Expression>
    oqa::result_t Nary(Expression* e) noexcept try {
        std::vector<oqa::Ptr<fc::IExpression>> children;
        if (OQA_FAILED(e->GetExpressions(&children)))
            return oqa::eUnexpected;
        for (const auto& child : children)
            Walk(child.Get());
        return oqa::sOk;
    } catch (...) {
        return oqa::eUnexpected;
    }
};

void WalkRules(fc::IRuleEnumerator* rules, FieldCollector& collector) {
    if (!rules)
        return;
    // Puts the enumerator at its start, so that the loop does not depend on how far it was
    // advanced before.
    if (OQA_FAILED(rules->Reset()))
        throw std::runtime_error("cannot read rules");
    for (oqa::result_t step; (step = rules->MoveNext()) == oqa::sOk;) {
        oqa::Ptr<fc::IRule> rule;
        oqa::Ptr<fc::IExpression> expression;
        if (OQA_FAILED(rules->GetCurrent(rule.Ref())) ||
            OQA_FAILED(rule->GetExpression(expression.Ref())))
            throw std::runtime_error("cannot read a rule");
        collector.Walk(expression.Get());
    }
}

}  // namespace

fc::host::DescribeRequest TestedFacts(fc::IFileCategorizer5& categorizer) noexcept try {
    const auto source = oqa::query_interface_cast<fc::ICategorySource>(&categorizer);
    oqa::Ptr<oqa::IEnumerator> categories;
    // Without access to the categories there is nothing to walk, so the answer is the default
    // request and not the collector's all-false one.
    if (!source || OQA_FAILED(source->GetCategories(categories.Ref())))
        return {};
    // One collector serves all categories: a rule on FileMd5Hash in one and a rule on
    // FileSha256Hash in another give a request with both md5 and sha256 set.
    FieldCollector collector;
    for (const auto& category : CollectCategories(categories.Get())) {
        for (const bool inclusion : {true, false}) {
            oqa::Ptr<fc::IRuleEnumerator> rules;
            // Returning here drops what the collector has found so far, since a partial walk could
            // miss a field that a later rule tests.
            if (OQA_FAILED(inclusion ? category->GetInclusionRules(rules.Ref())
                                     : category->GetExclusionRules(rules.Ref())))
                return {};
            WalkRules(rules.Get(), collector);
        }
    }
    return collector.request;
} catch (...) {
    return {};
}

}  // namespace fcat
