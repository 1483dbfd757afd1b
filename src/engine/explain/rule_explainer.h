#pragma once
// RuleExplainer: evaluates the rules of a compiled image against one file with the image's
// own evaluator (engine/image/image_evaluator.h), so that it decides exactly as matching
// does, and watches it decide each node to keep, beside the outcome, the tests that
// decided it:
//   - a test: itself;
//   - And, AndN: when true every operand's tests, when false the tests of the operand
//     that stopped it;
//   - Or, OrN: when true the tests of the operand that decided, when false every
//     operand's;
//   - Not: its operand's, marked negated.
// A chain of number tests that the package reader builds for a number In or NotIn list is
// reported as one list test (see include/fc/file_categorizer_explain.h for the paths and
// value texts).
//
//   RuleExplainer explainer(image, record);
//   const RuleOutcome outcome = explainer.Evaluate(rule, 1);   // throws on failure
//
// Failures are matching's own (the evaluator's). Texts are made only for the tests kept:
// most tests evaluated end up in no explanation. One explainer belongs to one request on
// one thread; the image and the record are borrowed and must outlive it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/file_info/file_info_record.h"
#include "engine/image/category_image.h"
#include "engine/image/image_evaluator.h"
#include "fc/file_categorizer_explain.h"

namespace fc::detail {

struct RuleOutcome {
    bool holds = false;
    std::vector<ExplainedTest> tests;  // the deciding tests, in package order
};

class RuleExplainer {
public:
    RuleExplainer(const image::CategoryImage& image, const FileInfoRecord& record) noexcept
        : m_image(image), m_record(record), m_evaluator(image, record, Observer{this}) {}
    RuleExplainer(const RuleExplainer&) = delete;
    RuleExplainer& operator=(const RuleExplainer&) = delete;

    // The tests of a rule that fails are kept up to `keepWhenFails` (in package order); a
    // rule that holds keeps all its deciding tests.
    RuleOutcome Evaluate(const image::Rule& rule, std::size_t keepWhenFails);

private:
    // What the evaluator tells: a node about to be decided, and its outcome.
    struct Observer {
        RuleExplainer* explainer;
        void Enter(std::uint32_t node) { explainer->Enter(node); }
        void operator()(std::uint32_t node, bool holds) { explainer->Decided(node, holds); }
    };

    // A logical node above a test: its name and the operand's position (package order, 0
    // for a node of one operand).
    using Step = std::pair<const char*, std::uint32_t>;
    // A deciding test: its node (or, for a number list, the chain's root with its members,
    // sorted), its outcome and the path to it.
    struct PlacedTest {
        std::vector<Step> steps = {};
        std::uint32_t node = 0;
        bool holds = false;
        bool negated = false;
        FieldId numberField = 0;
        std::vector<std::uint32_t> numbers = {};
    };
    struct Outcome {
        bool holds = false;
        std::vector<PlacedTest> tests;  // in evaluation order
    };
    // A node being decided: where its operands' outcomes start, how many were entered.
    struct Frame {
        std::uint32_t node = 0;
        std::size_t firstOperand = 0;
        std::uint32_t operandsEntered = 0;
        bool stepped = false;  // its step under its parent is on m_steps
    };

    void Enter(std::uint32_t index);
    void Decided(std::uint32_t index, bool holds);
    // The node's outcome from its operands' (the outcomes from `first` on).
    Outcome Combined(std::uint32_t index, std::size_t first, bool holds);
    // True when the subtree at `index` is a number In list (an Or family of Equal tests) or
    // NotIn list (an And family of NotEqual tests) of at least two tests on one field; then
    // `field` is the field and `members` the values, sorted, each once.
    bool NumberChain(std::uint32_t index, FieldId& field,
                     std::vector<std::uint32_t>& members) const;
    ExplainedTest Finished(const PlacedTest& placed) const;

    const image::CategoryImage& m_image;
    const FileInfoRecord& m_record;
    image::ImageEvaluator<Observer> m_evaluator;
    std::vector<Step> m_steps;
    std::vector<Frame> m_frames;
    std::vector<Outcome> m_outcomes;  // of the operands decided, innermost node's last
    // Inside a number list's chain: the nodes entered and not yet decided below its root.
    std::size_t m_inChain = 0;
    FieldId m_chainField = 0;
    std::vector<std::uint32_t> m_chainMembers;
};

}  // namespace fc::detail
