#pragma once
// The lint pass over rules: each Criteria and the logical and operation elements inside
// it. It replays the module's reading (the expression stack, the operand count of every
// AndN and OrN, the version filter) so that it refuses exactly what the module refuses,
// but goes on after a refusal to find the next problem, and it checks every value as the
// module will read it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fcat/lint/element_reporter.h"
#include "fcat/lint/package_model.h"

namespace fcat::lint {

// An element whose start tag has been seen.
struct OpenElement {
    std::string name;
    Place place;
};

class RuleChecker {
public:
    RuleChecker(ElementReporter& reporter, const PackageModel& model);

    // True while a Criteria written for a newer reader is being skipped.
    bool Skipping() const noexcept { return m_skipping; }
    // True when the element belongs to rules (known to this checker).
    static bool IsRuleElement(std::string_view name);
    // " (did you mean 'X'?)" for a name close to a rule element's, else empty.
    static std::string ElementSuggestion(std::string_view name);

    void Start(const XmlElement& element);
    // An element that the module ignores stood here (named when a Criteria stays empty).
    void NoteIgnored(std::string_view name);
    // The place of the Criteria when this end tag finished a rule the module keeps.
    std::optional<Place> End(const OpenElement& element);

private:
    struct EqualTest {
        std::string field;
        std::string value;  // folded for texts, decimal for numbers
        std::string written;
    };
    struct Operand {
        std::size_t depth = 0;
        std::optional<EqualTest> equal;
    };
    struct Group {
        std::uint32_t count = 0;
        std::size_t stackBase = 0;
        std::optional<OpenElement> binaryInside;
    };

    void StartCriteria(const XmlElement& element);
    void CheckOperation(const XmlElement& element);
    std::optional<EqualTest> CheckValue(const XmlElement& element, std::string_view field,
                                        int shape, std::uint32_t operation, std::size_t& depth);
    std::optional<Place> EndCriteria(const OpenElement& element);
    void EndBinary(const OpenElement& element);
    void EndNot(const OpenElement& element);
    void EndGroup(const OpenElement& element, bool isAnd);
    void Push(Operand operand);
    bool CheckDepth(const OpenElement& element, std::size_t depth);
    void Fail(const OpenElement& element, std::string message);
    void Warn(const OpenElement& element, std::string message);
    // Where a number stands: the value of a number test, or an item of a number list.
    enum class NumberPlace { Value, ListItem };
    std::optional<std::uint32_t> ReadRuleNumber(const XmlElement& element, std::string_view text,
                                                NumberPlace place);

    ElementReporter& m_reporter;
    const PackageModel& m_model;
    std::vector<Operand> m_stack;
    std::vector<Group> m_groups;
    bool m_skipping = false;
    // A refusal inside the open Criteria: the module stops there, so the replay of the
    // stack stops too until the Criteria ends.
    bool m_broken = false;
    std::optional<Place> m_criteria;
    std::vector<std::string> m_ignoredInside;  // unknown elements in the open Criteria
};

}  // namespace fcat::lint
