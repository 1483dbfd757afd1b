/*
 * Compares a file's value with a rule's value under a numeric operation code and yields a bool.
 * Each Evaluate function casts the raw code to an enum and switches on it; a code it does not
 * handle ends in ThrowUnknownOperation. Strings and versions share EvaluateTextOperation for the
 * pattern and substring codes, while versions add orderings built on a three-way compare. The
 * overload taking two VersionValue objects wraps the second in a view and forwards, so the switch
 * for versions exists once. No state is kept between calls.
 */
#include "engine/match/operation_evaluation.h"

#include <string>

#include "engine/match/like_pattern.h"
#include "framework/check.h"
#include "framework/exception.h"
#include "oqa/result.h"

namespace fc {

namespace {

// Being [[noreturn]], this lets the switches below end in a call to it without a return value
// after it. `kind` names the family in the message, as in "Unknown string operation 9".
[[noreturn]] void ThrowUnknownOperation(const char* kind, std::uint32_t operation) {
    OQA_THROW_CODE_MSG(oqa::eInvalidArgument,
                       std::string("Unknown ") + kind + " operation " + std::to_string(operation));
}

bool BeginsWith(std::u16string_view text, std::u16string_view value) noexcept {
    return text.size() >= value.size() && text.substr(0, value.size()) == value;
}

// The size test must come first: with a longer `value` the subtraction would wrap round, substr
// would throw std::out_of_range, and a throw out of a noexcept function ends the process. An empty
// `value` matches every text, as it does in BeginsWith and Contains.
bool EndsWith(std::u16string_view text, std::u16string_view value) noexcept {
    return text.size() >= value.size() && text.substr(text.size() - value.size()) == value;
}

bool Contains(std::u16string_view text, std::u16string_view value) noexcept {
    return text.find(value) != std::u16string_view::npos;
}

// The operations strings and versions share: 2..5 on the two texts.
bool EvaluateTextOperation(OperationCode operation, std::u16string_view text,
                           std::u16string_view value) noexcept {
    switch (operation) {
        case OperationCode::Like:
            return MatchLike(text, value);
        case OperationCode::Contains:
            return Contains(text, value);
        case OperationCode::BeginsWith:
            return BeginsWith(text, value);
        case OperationCode::EndsWith:
            return EndsWith(text, value);
        // Not reached from the two callers here: they pass on only the four codes above and throw
        // for unknown ones themselves, which this noexcept function could not do.
        default:
            return false;
    }
}

// The text is left out, so two versions written differently but with the same components and tail
// are equal. This agrees with CompareVersionToView returning 0.
bool VersionsEqual(const VersionValue& a, const VersionView& b) noexcept {
    return a.components == b.components && std::u16string_view(a.tail) == b.tail;
}

int CompareVersionToView(const VersionValue& a, const VersionView& b) noexcept {
    for (std::size_t i = 0; i < a.components.size(); ++i) {
        if (a.components[i] != b.components[i])
            return a.components[i] < b.components[i] ? -1 : 1;
    }
    // Length outranks content: tail "b" sorts before "aa", although 'b' is the greater unit. Only
    // tails of equal length reach the unit-by-unit compare.
    if (a.tail.size() != b.tail.size())
        return a.tail.size() < b.tail.size() ? -1 : 1;
    // char16_t is unsigned, so this is the unit-by-unit order.
    return std::u16string_view(a.tail).compare(b.tail);
}

}  // namespace

bool EvaluateStringOperation(std::uint32_t operation, std::u16string_view text,
                             std::u16string_view value) {
    switch (static_cast<OperationCode>(operation)) {
        case OperationCode::Equal:
            return text == value;
        case OperationCode::NotEqual:
            return text != value;
        case OperationCode::Like:
        case OperationCode::Contains:
        case OperationCode::BeginsWith:
        case OperationCode::EndsWith:
            return EvaluateTextOperation(static_cast<OperationCode>(operation), text, value);
        default:
            ThrowUnknownOperation("string", operation);
    }
}

int CompareVersions(const VersionValue& a, const VersionValue& b) noexcept {
    for (std::size_t i = 0; i < a.components.size(); ++i) {
        if (a.components[i] != b.components[i])
            return a.components[i] < b.components[i] ? -1 : 1;
    }
    if (a.tail.size() != b.tail.size())
        return a.tail.size() < b.tail.size() ? -1 : 1;
    // char16_t is unsigned, so this is the unit-by-unit order.
    return a.tail.compare(b.tail);
}

bool EvaluateVersionOperation(std::uint32_t operation, const VersionValue& version,
                              const VersionValue& value) {
    // The view borrows from `value`, which outlives the call, so it needs no storage of its own.
    return EvaluateVersionOperation(operation, version,
                                    VersionView{value.components, value.tail, value.text});
}

bool EvaluateVersionOperation(std::uint32_t operation, const VersionValue& version,
                              const VersionView& value) {
    switch (static_cast<OperationCode>(operation)) {
        case OperationCode::Equal:
            return VersionsEqual(version, value);
        case OperationCode::NotEqual:
            return !VersionsEqual(version, value);
        case OperationCode::Like:
        case OperationCode::Contains:
        case OperationCode::BeginsWith:
        case OperationCode::EndsWith:
            return EvaluateTextOperation(static_cast<OperationCode>(operation), version.text,
                                         value.text);
        case OperationCode::Greater:
            return CompareVersionToView(version, value) > 0;
        case OperationCode::GreaterOrEqual:
            return CompareVersionToView(version, value) >= 0;
        case OperationCode::Less:
            return CompareVersionToView(version, value) < 0;
        case OperationCode::LessOrEqual:
            return CompareVersionToView(version, value) <= 0;
        default:
            ThrowUnknownOperation("version", operation);
    }
}

bool EvaluateNumberOperation(std::uint32_t operation, std::uint32_t number, std::uint32_t value) {
    // The bits set on both sides. With number 6 (0110) and value 3 (0011) it is 2 (0010):
    // FlagSetAll is false, FlagSetAny true, FlagNotSetAll false and FlagNotSetAny true.
    const std::uint32_t common = number & value;
    switch (static_cast<NumberOperation>(operation)) {
        case NumberOperation::Equal:
            return number == value;
        case NumberOperation::NotEqual:
            return number != value;
        case NumberOperation::FlagSetAll:
            return common == value;
        // True when none of the rule's bits is set, the exact opposite of FlagSetAny;
        // FlagNotSetAny below is the opposite of FlagSetAll. With value 0 both this case and
        // FlagSetAll are true, and the other two flag cases are false.
        case NumberOperation::FlagNotSetAll:
            return common == 0;
        case NumberOperation::FlagSetAny:
            return common != 0;
        case NumberOperation::FlagNotSetAny:
            return common != value;
        default:
            ThrowUnknownOperation("number", operation);
    }
}

}  // namespace fc
