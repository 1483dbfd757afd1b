// The visitor that rewrites one tree into n-ary form. It walks the tree depth first; each
// logical node opens a frame that collects the family codes its children report, and the
// converted children wait on a result stack until their parent is finished.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/limits.h"
#include "framework/object_model.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "rules/nary_conversion.h"

namespace fc {
namespace {

namespace line = origin::conversion_line;

// The family a converted child reports to its parent's frame.
enum class Family : std::uint8_t { And = 0, AndN = 1, Or = 2, OrN = 3, Other = 4 };

// Works bottom up with two stacks. While a frame is open, m_results holds one converted node for
// each family code in m_frames between child visits, and Finish depends on that match to find a
// node's children. A failed walk leaves both stacks as they were, so use one visitor for one tree.
class NaryConversionVisitor final : public oqa::StackObject<IExpressionVisitor2> {
public:
    NaryConversionVisitor(oqa::ITracer* tracer, IExpressionFactory2& factory)
        : m_tracer(tracer), m_factory(factory) {}

    // The converted tree, once Apply on the root has returned 0.
    oqa::Ptr<IExpression> TakeResult() {
        // A successful walk leaves exactly one node, the new root. An empty stack means that no
        // visit has produced a result.
        if (m_results.empty())
            OQA_THROW_CODE(oqa::eStackIsEmpty);
        oqa::Ptr<IExpression> result = std::move(m_results.back());
        m_results.pop_back();
        return result;
    }

    oqa::result_t VisitStringOperation(IStringOperationExpression* e) noexcept override {
        return KeepOther(e);
    }
    oqa::result_t VisitVersionOperation(IVersionOperationExpression* e) noexcept override {
        return KeepOther(e);
    }
    oqa::result_t VisitAnd(IAndExpression* e) noexcept override {
        return VisitBinary(e, Family::And);
    }
    oqa::result_t VisitOr(IOrExpression* e) noexcept override { return VisitBinary(e, Family::Or); }
    // A Not keeps its subtree unconverted.
    oqa::result_t VisitNot(INotExpression* e) noexcept override { return KeepOther(e); }
    oqa::result_t VisitCategory(ICategoryExpression* e) noexcept override { return KeepOther(e); }
    oqa::result_t VisitFileFlag(IFileFlagExpression* e) noexcept override { return KeepOther(e); }
    oqa::result_t VisitInList(IInListExpression* e) noexcept override { return KeepOther(e); }
    oqa::result_t VisitNotInList(INotInListExpression* e) noexcept override { return KeepOther(e); }
    oqa::result_t VisitNumberOperation(INumberOperationExpression* e) noexcept override {
        return KeepOther(e);
    }
    oqa::result_t VisitAndN(IAndNExpression* e) noexcept override {
        return VisitNary(e, Family::AndN);
    }
    oqa::result_t VisitOrN(IOrNExpression* e) noexcept override {
        return VisitNary(e, Family::OrN);
    }

private:
    using Frame = std::vector<Family>;

    // Keeps the original node by taking a new reference to it. The push and the report belong
    // together: one without the other would shift the children that Finish assigns to the parent.
    oqa::result_t KeepOther(IExpression* e) noexcept try {
        m_results.emplace_back(e);
        Report(Family::Other);
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer)

    template <class Binary>
    oqa::result_t VisitBinary(Binary* e, Family family) noexcept try {
        // The frame must be open before either operand is visited, or their reports would land in
        // the parent's frame.
        const oqa::result_t opened = OpenFrame();
        if (OQA_FAILED(opened))
            return opened;
        oqa::Ptr<IExpression> left;
        OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kFileCategorizer, line::kGetLeftExpression,
                                e->GetLeftExpression(left.Ref()),
                                "e->GetLeftExpression(left.Ref())");
        // Visiting left before right puts the results on the stack in operand order, and Finish
        // keeps that order in the new node.
        OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kFileCategorizer, line::kApplyLeft,
                                left->Apply(this), "left->Apply(this)");
        oqa::Ptr<IExpression> right;
        OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kFileCategorizer, line::kGetRightExpression,
                                e->GetRightExpression(right.Ref()),
                                "e->GetRightExpression(right.Ref())");
        OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kFileCategorizer, line::kApplyRight,
                                right->Apply(this), "right->Apply(this)");
        // Relies on the enum values: each n-ary family is its binary one plus 1, so And (0) gives
        // AndN (1) and Or (2) gives OrN (3). Renumbering Family would break this step.
        const Family nary = static_cast<Family>(static_cast<std::uint8_t>(family) + 1);
        Finish(nary, {Family::Other, family, nary});
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer)

    template <class Nary>
    oqa::result_t VisitNary(Nary* e, Family family) noexcept try {
        const oqa::result_t opened = OpenFrame();
        if (OQA_FAILED(opened))
            return opened;
        std::vector<oqa::Ptr<IExpression>> expressions;
        OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kFileCategorizer, line::kGetExpressions,
                                e->GetExpressions(&expressions), "e->GetExpressions(expressions)");
        for (const oqa::Ptr<IExpression>& child : expressions) {
            // An empty child pointer becomes a failure code and so takes the same traced exit as a
            // failed visit, without being dereferenced.
            const oqa::result_t applied = child ? child->Apply(this) : oqa::eNotInitialized;
            OQA_RETURN_IF_FAILED_AT(m_tracer, origin::kFileCategorizer, line::kApplyChild, applied,
                                    "e->Apply(this)");
        }
        // A node with no children also passes through here: its frame is empty, no results are
        // taken off, and the factory is asked for a node with an empty list.
        Finish(family, {Family::Other, family});
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer)

    // Bounds the recursion: every open frame is one level of Apply on the stack.
    oqa::result_t OpenFrame() {
        // Tests the depth that the new frame would reach, before adding it. Only logical nodes
        // count: And(And(a, b), c) needs two frames, while leaves and Not nodes open none.
        if (oqa::ExceedsExpressionDepth(m_frames.size() + 1)) {
            oqa::TraceRecord(m_tracer, oqa::trace_level::Error)
                << "Expression tree too deep to convert: more than "
                << static_cast<std::uint64_t>(oqa::kMaxExpressionDepth) << " levels";
            // Returned and not thrown, and the callers pass it on directly, since the error has
            // already been traced here.
            return oqa::eInsufficientResources;
        }
        m_frames.emplace_back();
        return oqa::sOk;
    }

    // The root has no parent frame, so its report is dropped.
    void Report(Family family) {
        if (!m_frames.empty())
            m_frames.back().push_back(family);
    }

    // Replaces the node's converted children on the result stack by one n-ary node,
    // merging the children of same-family children unless a child of the other family
    // stands among them.
    void Finish(Family nary, std::initializer_list<Family> accepted) {
        // The frame has to be popped before Report at the end, so that this node's code goes to
        // its parent's frame and not to its own.
        const Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        // Each child left one result, so this node's children are the topmost entries. With
        // results [x, a, b] and a frame of two codes, first is 1 and x, which belongs to a node
        // further up, stays untouched.
        const std::size_t first = m_results.size() - frame.size();
        // One child of the other family stops merging for the whole node. And(And(a, b), c)
        // reports AndN and Other and becomes AndN(a, b, c). And(And(a, b), Or(c, d)) reports AndN
        // and OrN and stays nested as AndN(AndN(a, b), OrN(c, d)).
        const bool merge = std::all_of(frame.begin(), frame.end(), [&](Family reported) {
            return std::find(accepted.begin(), accepted.end(), reported) != accepted.end();
        });

        std::vector<oqa::Ptr<IExpression>> children;
        children.reserve(frame.size());
        for (std::size_t i = 0; i < frame.size(); ++i) {
            oqa::Ptr<IExpression>& child = m_results[first + i];
            if (merge && frame[i] == nary)
                AppendChildrenOf(child.Get(), nary, children);
            else
                children.push_back(std::move(child));
        }
        // Removes all the children's slots, including those just moved from, before the new node
        // takes their place. The parent then finds one result for one report.
        m_results.resize(first);
        m_results.push_back(MakeNode(nary, children));
        Report(nary);
    }

    // Goes down one level only, because the child was finished earlier and merged its own children
    // where it could. A child that stayed nested keeps its inner nodes: AndN(AndN(a, b), OrN(c,
    // d)) joined with e gives AndN(AndN(a, b), OrN(c, d), e).
    void AppendChildrenOf(IExpression* node, Family nary,
                          std::vector<oqa::Ptr<IExpression>>& children) {
        std::vector<oqa::Ptr<IExpression>> grandchildren;
        // Starts as a failure so that a node which does not answer the expected interface fails
        // the check below, and its children are not silently lost.
        oqa::result_t got = oqa::eNoInterface;
        if (nary == Family::AndN) {
            if (const auto andN = oqa::TryQuery<IAndNExpression>(node))
                got = andN->GetExpressions(&grandchildren);
        } else if (const auto orN = oqa::TryQuery<IOrNExpression>(node)) {
            got = orN->GetExpressions(&grandchildren);
        }
        oqa::CheckResult(got, origin::kFileCategorizer, line::kFinishGetExpressions);
        // The local vector holds references of its own, so moving them out leaves the merged
        // node's list unchanged.
        for (oqa::Ptr<IExpression>& grandchild : grandchildren)
            children.push_back(std::move(grandchild));
    }

    // Expects AndN or OrN; any value other than AndN takes the OrN path. Nodes come from the
    // factory given by the caller. A failure throws, and the visit method that called Finish turns
    // it into a result code.
    oqa::Ptr<IExpression> MakeNode(Family nary,
                                   const std::vector<oqa::Ptr<IExpression>>& children) {
        if (nary == Family::AndN) {
            oqa::Ptr<IAndNExpression> node;
            oqa::CheckResult(m_factory.CreateAndNExpression(children, node.Ref()),
                             origin::kFileCategorizer, line::kMakeAndN);
            return node;
        }
        oqa::Ptr<IOrNExpression> node;
        oqa::CheckResult(m_factory.CreateOrNExpression(children, node.Ref()),
                         origin::kFileCategorizer, line::kMakeOrN);
        return node;
    }

    // Tracer and factory are borrowed and must outlive the visitor, which holds for
    // ConvertExpression because it keeps the visitor on its own stack.
    oqa::ITracer* const m_tracer;
    IExpressionFactory2& m_factory;
    std::vector<Frame> m_frames;
    std::vector<oqa::Ptr<IExpression>> m_results;
};

}  // namespace

// Uses a fresh visitor for each tree. If the root is a leaf or a Not, the result is that same node
// with a new reference.
oqa::Ptr<IExpression> ConvertExpression(oqa::ITracer* tracer, IExpressionFactory2& factory,
                                        IExpression* expression) {
    NaryConversionVisitor visitor(tracer, factory);
    // A null expression fails the check like a failed walk does. The check must come before
    // TakeResult, because after a failure the result stack may be empty or hold only parts of the
    // tree.
    oqa::CheckResult(expression ? expression->Apply(&visitor) : oqa::eNotInitialized,
                     origin::kFileCategorizer, line::kApplyConversion);
    return visitor.TakeResult();
}

}  // namespace fc
