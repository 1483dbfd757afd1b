/*
 * Checks the rules of a package tag by tag, running their conditions as a small stack machine.
 * Start judges an operation by its attributes and pushes an operand, or opens a group for AndN and
 * OrN; End folds operands together at the end tags of the logical elements, so both calls have to
 * come in document order. An operand holds no result, just its nesting depth and, for an exact
 * test, the field and value compared. A refusal sets m_broken, which stops pushing and folding
 * while attributes and values go on being checked. The end of a Criteria that is not skipped
 * decides whether the rule is kept and clears this state.
 */
#include "fcat/lint/rule_checker.h"

#include <algorithm>
#include <array>
#include <exception>

#include "fcat/value_text.h"
#include "framework/limits.h"
#include "package/scan_int.h"
#include "rules/expression_builder.h"
#include "rules/fields.h"
#include "values/lexical_cast.h"

namespace fcat::lint {
namespace {

// What one cache entry can hold: longer texts and larger groups are refused by compile.
constexpr std::size_t kMaxTextBytes = 0xFFFF;
// Both limits are inclusive. The messages in CheckValue and EndGroup spell them out as 65535, so a
// change here needs a change there.
constexpr std::size_t kMaxOperands = 0xFFFF;
constexpr std::uint32_t kSupportedCriteriaVersion = 1;

// IsRuleElement and ElementSuggestion read this list, but Start and End compare against literal
// names, so a new logical element has to be added in all of these places.
constexpr std::array<std::string_view, 5> kLogicalElements = {"AndN", "OrN", "And", "Or", "Not"};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

const char* KindName(fc::ValueKind kind) {
    switch (kind) {
        case fc::ValueKind::String:
            return "text";
        case fc::ValueKind::Version:
            return "version";
        default:
            return "number";
    }
}

// Text for the message alone: PlanExpression decides what is allowed, and these lists have to be
// kept in step with it.
const char* AllowedOperations(fc::ValueKind kind, bool equalOnly) {
    if (equalOnly)
        return "Equal, NotEqual, In and NotIn";
    switch (kind) {
        case fc::ValueKind::String:
            return "Equal, NotEqual, Like, Contains, BeginsWith, EndsWith, In and NotIn";
        case fc::ValueKind::Version:
            return "Equal, NotEqual, Like, Contains, BeginsWith, EndsWith, Greater, "
                   "GreaterOrEqual, Less and LessOrEqual";
        default:
            return "Equal, NotEqual, In, NotIn, FlagSet (FlagSetAll), FlagNotSet "
                   "(FlagNotSetAll), FlagSetAny and FlagNotSetAny";
    }
}

bool IsAscii(std::string_view text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds A to Z by adding 32 ('A' is 65, 'a' is 97) and leaves other bytes as they are, whatever
// the locale. CheckValue calls it on pure ASCII text, where this folding is complete.
std::string AsciiFolded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return folded;
}

std::vector<std::string_view> FieldTableNames() {
    std::vector<std::string_view> names;
    for (const fc::FieldDescriptor& field : fc::FieldTable())
        names.push_back(field.name);
    return names;
}

std::vector<std::string_view> OperationNames() {
    std::vector<std::string_view> names;
    for (const fc::OperationDescriptor& operation : fc::OperationTable())
        names.push_back(operation.name);
    return names;
}

}  // namespace

// Both references are kept, so the reporter and the model have to outlive the checker. Aliases are
// looked up when a rule is checked: one added to the model later is not seen by the rules already
// read.
RuleChecker::RuleChecker(ElementReporter& reporter, const PackageModel& model)
    : m_reporter(reporter), m_model(model) {}

bool RuleChecker::IsRuleElement(std::string_view name) {
    return name == "Criteria" ||
           std::find(kLogicalElements.begin(), kLogicalElements.end(), name) !=
               kLogicalElements.end() ||
           fc::FindOperation(name) != nullptr;
}

std::string RuleChecker::ElementSuggestion(std::string_view name) {
    std::vector<std::string_view> known = OperationNames();
    known.insert(known.end(), kLogicalElements.begin(), kLogicalElements.end());
    known.push_back("Criteria");
    return Suggestion(name, known);
}

// A name is noted only while m_criteria is set. StartCriteria leaves it unset for a skipped
// Criteria, so nothing is collected there.
void RuleChecker::NoteIgnored(std::string_view name) {
    if (m_criteria)
        m_ignoredInside.emplace_back(name);
}

// Reports at the place saved from the start tag, because End has no XmlElement to point at. Errors
// sent straight to m_reporter do not set m_broken; the code that sends them has to do it.
void RuleChecker::Fail(const OpenElement& element, std::string message) {
    m_reporter.GetReport().Error(element.place.file, element.place.position, element.name, {}, {},
                                 std::move(message));
    m_broken = true;
}

// Leaves m_broken alone, so a rule with warnings can still be kept.
void RuleChecker::Warn(const OpenElement& element, std::string message) {
    m_reporter.GetReport().Warning(element.place.file, element.place.position, element.name, {}, {},
                                   std::move(message));
}

void RuleChecker::Start(const XmlElement& element) {
    if (m_skipping)
        return;
    const std::string_view name = element.Name();
    if (name == "Criteria") {
        StartCriteria(element);
    } else if (name == "AndN" || name == "OrN") {
        m_reporter.CheckAttributes(element, {});
        // The group remembers the stack height at its start tag, so that EndGroup can tell its own
        // operands from those pushed before it.
        m_groups.push_back({0, m_stack.size(), std::nullopt});
    } else if (name == "And" || name == "Or" || name == "Not") {
        m_reporter.CheckAttributes(element, {});
    } else if (fc::FindOperation(name)) {
        // The operand is pushed all the same, and StartCriteria does not clear the stack. One
        // stray operation followed by a Criteria with one condition leaves two operands, and
        // EndCriteria refuses that rule.
        if (!m_criteria) {
            m_reporter.Warning(element, {},
                               "stands outside any Criteria: it belongs to no rule and is "
                               "counted into the next Criteria");
        }
        CheckOperation(element);
    }
}

void RuleChecker::StartCriteria(const XmlElement& element) {
    m_reporter.CheckAttributes(element, {"weight", "Version"});
    if (const auto version = element.Find("Version")) {
        const NumberReading reading = ReadNumber(*version);
        if (!reading.value) {
            m_reporter.Error(element, "Version", reading.problem);
            // No return here: m_criteria still gets set below and the conditions inside are still
            // checked, though the rule can no longer be kept.
            m_broken = true;
        } else if (*reading.value > kSupportedCriteriaVersion) {
            m_reporter.Warning(element, "Version",
                               "this Criteria is skipped: this reader reads rule versions 0 "
                               "and 1 only");
            // With Version 2 everything up to the end tag of the Criteria is passed over.
            // Returning here also leaves the weight unchecked and m_criteria unset.
            m_skipping = true;
            return;
        }
    }
    if (const auto weight = element.Find("weight")) {
        std::size_t pos = 0;
        const std::string text(*weight);
        const auto number = fc::storage::ScanInt32(text, pos);
        // The scan must use up the whole text. If it finds no number at all, the message gives the
        // weight as 0; either way this is a warning and the rule stays.
        if (!number || pos != text.size()) {
            m_reporter.Warning(element, "weight",
                               "the weight is not a whole number: it reads as " +
                                   std::to_string(number.value_or(0)));
        }
    }
    m_criteria = m_reporter.PlaceOf(element);
    m_ignoredInside.clear();
}

// Runs even when the rule is already broken, so that later operations get their own findings. The
// operand is pushed only if nothing has been refused since the last Criteria ended.
void RuleChecker::CheckOperation(const XmlElement& element) {
    const OpenElement open{std::string(element.Name()), m_reporter.PlaceOf(element)};
    const fc::OperationDescriptor& operation = *fc::FindOperation(element.Name());
    m_reporter.CheckAttributes(element, {"field", "value", "delimiter"});

    Operand operand;
    bool counted = true;
    const auto fieldName = element.Find("field");
    const fc::FieldDescriptor* field = fieldName ? fc::FindField(*fieldName) : nullptr;
    if (!fieldName) {
        m_reporter.Error(element, {}, "the mandatory attribute 'field' is missing");
        counted = false;
    } else if (!field) {
        m_reporter.Error(element, "field",
                         "unknown field" + Suggestion(*fieldName, FieldTableNames()));
        counted = false;
    }
    std::optional<fc::ExpressionPlan> plan;
    if (field) {
        try {
            // PlanExpression throws when the operation does not fit the field. The exception is
            // turned into a finding here so that the check can go on to the value.
            plan = fc::PlanExpression(operation, *field);
        } catch (const std::exception&) {
            const bool equalOnly =
                field->kind == fc::ValueKind::String && fc::IsEqualOnlyField(field->id);
            m_reporter.Error(element, "field",
                             std::string(element.Name()) + " cannot test the " +
                                 KindName(field->kind) + " field " + std::string(field->name) +
                                 "; it allows " + AllowedOperations(field->kind, equalOnly));
            counted = false;
        }
    }
    // Tested even if the field is missing or unknown, so one run reports both attributes. The
    // value itself can be judged only with a plan, which says how it will be read.
    if (!element.Find("value")) {
        m_reporter.Error(element, {}, "the mandatory attribute 'value' is missing");
        counted = false;
    } else if (plan) {
        operand.equal = CheckValue(element, field->name, static_cast<int>(plan->shape),
                                   plan->operation, operand.depth);
    }
    if (!counted)
        m_broken = true;  // the module stops at this element
    // Also true when CheckValue refused the value or an earlier element of the rule was refused.
    if (m_broken)
        return;
    if (!CheckDepth(open, operand.depth))
        return;
    Push(std::move(operand));
    // The operand counts towards the innermost open group only. EndGroup later compares this count
    // with what is really on the stack.
    if (!m_groups.empty())
        ++m_groups.back().count;
}

// Returns the number a rule text stands for, or nothing after reporting an error and setting
// m_broken. Aliases are tried first, so an alias wins over a reading of the same text as a number.
std::optional<std::uint32_t> RuleChecker::ReadRuleNumber(const XmlElement& element,
                                                         std::string_view text, NumberPlace place) {
    const bool listItem = place == NumberPlace::ListItem;
    if (const auto alias = m_model.aliases.find(text); alias != m_model.aliases.end())
        return alias->second;
    const NumberReading reading = ReadNumber(text);
    if (!reading.value) {
        std::vector<std::string_view> aliases;
        for (const auto& [name, value] : m_model.aliases)
            aliases.push_back(name);
        m_reporter.Error(element, "value",
                         (listItem ? "the item " + Quoted(text) + " is" : std::string("it is")) +
                             " neither an alias of the package nor " + kNumberForm +
                             Suggestion(text, aliases));
        m_broken = true;
        return std::nullopt;
    }
    if (!reading.note.empty())
        m_reporter.Warning(
            element, "value",
            (listItem ? "the item " + Quoted(text) + ": " : std::string()) + reading.note);
    return reading.value;
}

// Checks a value the way its shape will be read. It returns an EqualTest only for an exact test
// that EndGroup can compare with others, and sets depth only for number lists. The element must
// have a value attribute, which CheckOperation makes sure of.
std::optional<RuleChecker::EqualTest> RuleChecker::CheckValue(const XmlElement& element,
                                                              std::string_view field, int shape,
                                                              std::uint32_t operation,
                                                              std::size_t& depth) {
    const std::string_view value = *element.Find("value");
    const auto delimiter = element.Find("delimiter");
    const auto kind = static_cast<fc::ExpressionShape>(shape);
    const bool isList =
        kind == fc::ExpressionShape::StringInList || kind == fc::ExpressionShape::StringNotInList ||
        kind == fc::ExpressionShape::NumberInList || kind == fc::ExpressionShape::NumberNotInList;
    if (delimiter && !isList) {
        m_reporter.Warning(element, "delimiter", "only In and NotIn read a delimiter");
    } else if (delimiter && delimiter->empty()) {
        m_reporter.Warning(element, "delimiter",
                           "an empty delimiter makes the whole value one item");
    }
    const auto tooLong = [&](std::string_view text) {
        if (text.size() <= kMaxTextBytes)
            return false;
        m_reporter.Error(element, "value",
                         "a text of " + std::to_string(text.size()) +
                             " bytes; the cache holds texts of at most 65535 bytes");
        m_broken = true;
        return true;
    };
    // The meaning of the operation number depends on the shape. This reading holds for the text
    // and version cases; the number case casts the same value to NumberOperation instead.
    const auto code = static_cast<fc::OperationCode>(operation);
    const auto textOperation = [&](std::string_view text) {
        if (code == fc::OperationCode::Like && text.find_first_of("*?") == std::string_view::npos)
            m_reporter.Warning(element, "value",
                               "a Like pattern without * or ? compares the whole text, as "
                               "Equal does");
        if (text.empty() &&
            (code == fc::OperationCode::Contains || code == fc::OperationCode::BeginsWith ||
             code == fc::OperationCode::EndsWith))
            m_reporter.Warning(element, "value",
                               "an empty text is part of every text: this test holds for "
                               "every file");
    };

    switch (kind) {
        case fc::ExpressionShape::StringOperation:
            if (tooLong(value))
                return std::nullopt;
            textOperation(value);
            // Two texts that differ only in ASCII case fold to the same value and so do not count
            // as a contradiction. Other texts are left out because AsciiFolded cannot fold their
            // letters.
            if (code == fc::OperationCode::Equal && IsAscii(value))
                return EqualTest{std::string(field), AsciiFolded(value), std::string(value)};
            return std::nullopt;
        case fc::ExpressionShape::VersionOperation: {
            if (tooLong(value))
                return std::nullopt;
            // Relies on the order of OperationCode: Contains and BeginsWith have to stay between
            // Like and EndsWith. These operations treat the version as text, so it need not be a
            // valid version.
            if (code >= fc::OperationCode::Like && code <= fc::OperationCode::EndsWith) {
                textOperation(value);
                return std::nullopt;
            }
            const VersionReading reading = ReadVersionText(value);
            if (!reading.hasNumber) {
                std::string consequence;
                if (code == fc::OperationCode::GreaterOrEqual)
                    consequence = ", so this test holds for every file";
                else if (code == fc::OperationCode::Less)
                    consequence = ", so this test never holds";
                m_reporter.Warning(element, "value",
                                   "not a version: it reads as 0.0.0.0" + consequence +
                                       " (a version is up to four numbers separated by dots, like "
                                       "12.0 or 2.36.1.8)");
            } else if (!reading.asWritten) {
                m_reporter.Warning(element, "value", "the version reads as " + reading.readsAs);
            } else if (reading.readsAs == "0.0.0.0" && code == fc::OperationCode::Less) {
                m_reporter.Warning(element, "value",
                                   "no version is less than 0: this test never holds");
            } else if (reading.readsAs == "0.0.0.0" && code == fc::OperationCode::GreaterOrEqual) {
                m_reporter.Warning(element, "value",
                                   "every version is at least 0: this test holds for every file");
            }
            return std::nullopt;
        }
        case fc::ExpressionShape::NumberOperation: {
            const auto number = ReadRuleNumber(element, value, NumberPlace::Value);
            if (!number)
                return std::nullopt;
            const auto numberOperation = static_cast<fc::NumberOperation>(operation);
            // With a mask of 0 there is no bit that could be set or clear, so an "any" test fails
            // for every field value, while an "all" test has nothing to violate and holds.
            if (*number == 0 && (numberOperation == fc::NumberOperation::FlagSetAny ||
                                 numberOperation == fc::NumberOperation::FlagNotSetAny)) {
                m_reporter.Warning(element, "value", "a mask of no bits: this test never holds");
            } else if (*number == 0 && (numberOperation == fc::NumberOperation::FlagSetAll ||
                                        numberOperation == fc::NumberOperation::FlagNotSetAll)) {
                m_reporter.Warning(element, "value",
                                   "a mask of no bits: this test holds for every file");
            }
            // The number is stored in decimal after aliases are resolved, so an alias and the
            // number it stands for compare as equal. The written form is kept for the message.
            if (numberOperation == fc::NumberOperation::Equal)
                return EqualTest{std::string(field), std::to_string(*number), std::string(value)};
            return std::nullopt;
        }
        case fc::ExpressionShape::StringInList:
        case fc::ExpressionShape::StringNotInList:
        case fc::ExpressionShape::NumberInList:
        case fc::ExpressionShape::NumberNotInList: {
            const auto items =
                fc::SplitValueList(value, delimiter.value_or(fc::kDefaultListDelimiters));
            const bool numbers = kind == fc::ExpressionShape::NumberInList ||
                                 kind == fc::ExpressionShape::NumberNotInList;
            bool emptyItem = false;
            for (const std::string_view item : items) {
                if (numbers) {
                    // The result is dropped: the call is made for its findings, and the loop goes
                    // on so that each bad item is reported.
                    ReadRuleNumber(element, item, NumberPlace::ListItem);
                } else if (tooLong(item)) {
                    break;
                } else {
                    emptyItem = emptyItem || item.empty();
                }
            }
            if (emptyItem) {
                m_reporter.Warning(element, "value",
                                   "the list has an empty item (a delimiter at its start or end, "
                                   "or no text), which matches an empty field");
            }
            if (numbers)
                depth = items.size() - 1;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool RuleChecker::CheckDepth(const OpenElement& element, std::size_t depth) {
    if (!oqa::ExceedsExpressionDepth(depth))
        return true;
    Fail(element, "the condition is nested " + std::to_string(depth) +
                      " levels deep (number lists count one level per item); at most " +
                      std::to_string(oqa::kMaxExpressionDepth) + " are read");
    return false;
}

void RuleChecker::Push(Operand operand) {
    m_stack.push_back(std::move(operand));
}

std::optional<Place> RuleChecker::End(const OpenElement& element) {
    const std::string_view name = element.name;
    // Skipping ends at the first Criteria end tag, and no rule is reported as kept for it.
    if (m_skipping) {
        if (name == "Criteria")
            m_skipping = false;
        return std::nullopt;
    }
    // Has to come before the test of m_broken: EndCriteria is what resets that flag, and without
    // it one refused rule would silence all the rules after it.
    if (name == "Criteria")
        return EndCriteria(element);
    if (m_broken)
        return std::nullopt;
    // Operations need no work at their end tag, since Start has already pushed them.
    if (name == "And" || name == "Or")
        EndBinary(element);
    else if (name == "Not")
        EndNot(element);
    else if (name == "AndN" || name == "OrN")
        EndGroup(element, name == "AndN");
    return std::nullopt;
}

// Replaces the top two operands by one that is a level deeper than the deeper of them. The count
// of the open group is left as it was, and that is how EndGroup notices a binary element inside
// it.
void RuleChecker::EndBinary(const OpenElement& element) {
    if (m_stack.size() < 2) {
        Fail(element, "needs two conditions; it has " + std::to_string(m_stack.size()));
        return;
    }
    const std::size_t depth = 1 + std::max(m_stack.end()[-1].depth, m_stack.end()[-2].depth);
    if (!CheckDepth(element, depth))
        return;
    m_stack.pop_back();
    m_stack.pop_back();
    Push({depth, std::nullopt});
    // Keeps the first binary element that closed in this group, so that the error can point at it
    // and not at the group.
    if (!m_groups.empty() && !m_groups.back().binaryInside)
        m_groups.back().binaryInside = element;
}

void RuleChecker::EndNot(const OpenElement& element) {
    if (m_stack.empty()) {
        Fail(element, "holds no condition");
        return;
    }
    const std::size_t depth = 1 + m_stack.back().depth;
    if (!CheckDepth(element, depth))
        return;
    // One operand replaces another, so group counts stay right. The equal test is dropped because
    // its negation no longer pins the field to one value.
    m_stack.back() = {depth, std::nullopt};
}

void RuleChecker::EndGroup(const OpenElement& element, bool isAnd) {
    // There may be no group at all: a Criteria that ended inside this element has cleared them.
    if (m_groups.empty() || m_groups.back().count == 0) {
        Fail(element, "holds no condition");
        return;
    }
    const Group group = m_groups.back();
    // A binary element takes two operands from the stack wherever they came from, so the stack can
    // fall below the base. With two operands before an OrN, an empty And inside it leaves one
    // against a base of 2, and a plain subtraction would wrap.
    const std::size_t available =
        m_stack.size() > group.stackBase ? m_stack.size() - group.stackBase : 0;
    // In an AndN holding an And of two tests, the tests raise the count to 2 but the And leaves
    // one operand, so 2 > 1 and the group is refused. Not keeps the numbers equal, and a nested
    // AndN or OrN closes its own count and adds one here.
    if (group.count > available) {
        const OpenElement& binary = group.binaryInside ? *group.binaryInside : element;
        Fail(binary, "a binary " + binary.name + " may not stand inside " + element.name +
                         " (line " + std::to_string(element.place.position.line) +
                         "), at any depth: write " + (binary.name == "And" ? "AndN" : "OrN") +
                         " instead");
        return;
    }
    if (group.count > kMaxOperands) {
        Fail(element, "holds " + std::to_string(group.count) +
                          " conditions; the cache holds at most 65535 in one group");
        return;
    }
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < group.count; ++i)
        deepest = std::max(deepest, m_stack.end()[-1 - static_cast<long>(i)].depth);
    if (!CheckDepth(element, deepest + 1))
        return;
    if (group.count == 1) {
        Warn(element, "holds one condition: write the condition alone");
    }
    if (isAnd) {
        // Two exact tests of one field against different values cannot both hold.
        for (std::size_t i = 0; i < group.count; ++i) {
            // The index runs down from the top of the stack, so a is the later test and b the
            // earlier; the message names b first to follow the order in the file. Only direct
            // operands take part, as Push after a fold stores no equal test.
            const auto& a = m_stack.end()[-1 - static_cast<long>(i)].equal;
            for (std::size_t j = i + 1; a && j < group.count; ++j) {
                const auto& b = m_stack.end()[-1 - static_cast<long>(j)].equal;
                if (b && a->field == b->field && a->value != b->value) {
                    Warn(element, "never holds: " + a->field + " cannot equal both " +
                                      Quoted(b->written) + " and " + Quoted(a->written));
                    // Ends the outer loop too, so a group gets at most one such warning.
                    i = group.count;
                    break;
                }
            }
        }
    }
    m_stack.resize(m_stack.size() - group.count);
    Push({deepest + 1, std::nullopt});
    // The finished group has to go before the count is raised, so that its single result is
    // counted in the group around it.
    m_groups.pop_back();
    if (!m_groups.empty())
        ++m_groups.back().count;
}

std::optional<Place> RuleChecker::EndCriteria(const OpenElement& element) {
    std::optional<Place> kept;
    if (!m_broken) {
        // A complete rule folds down to exactly one operand. None means an empty Criteria; two or
        // more were never joined.
        if (m_stack.size() != 1) {
            std::string message = m_stack.empty()
                                      ? "the Criteria holds no condition"
                                      : "the Criteria holds " + std::to_string(m_stack.size()) +
                                            " conditions side by side; join them with AndN or OrN";
            if (m_stack.empty() && !m_ignoredInside.empty())
                message += " ('" + m_ignoredInside.front() + "' is no operation)";
            // Reached with one operand left when, for example, an AndN was opened before the
            // Criteria and is still waiting for its end tag.
            Fail(element, std::move(message));
        } else if (!m_groups.empty()) {
            Fail(element, "the Criteria ends inside an open AndN or OrN");
        } else {
            kept = element.place;
        }
    }
    // Cleared whether the rule was kept or refused, because leftover operands, groups or the
    // broken flag would distort the next Criteria.
    m_stack.clear();
    m_groups.clear();
    m_broken = false;
    m_criteria.reset();
    m_ignoredInside.clear();
    return kept;
}

}  // namespace fcat::lint
