/*
 * Asks a categorizer why a file matched or missed and renders the answer as JSON or as indented
 * text. Explain fetches the explanation; the ToJson overloads then nest from explanation to
 * category to rule to test, and PrintExplanation walks the same levels for text. The JSON of a
 * match relies on the category carrying at least one rule, the first being reported as the
 * deciding one.
 */
#include "fcat/explanation_view.h"

#include <string>

#include "fcat/failure.h"
#include "fcat/text.h"

namespace fcat {

namespace {

bool IsList(const fc::ExplainedTest& test) {
    return test.operation == "In" || test.operation == "NotIn";
}

// A prefix test: with position 0, rfind can match at the start and nowhere else.
bool IsFlagOperation(const std::string& operation) {
    return operation.rfind("Flag", 0) == 0;
}

nlohmann::json Scalar(const fc::ExplainedTest& test, const std::u16string& text) {
    // An empty number text stays a string, since std::stoull throws when there is nothing to
    // convert.
    if (test.kind == fc::ValueKind::Number && !text.empty())
        return std::stoull(Utf8(text));
    return Utf8(text);
}

nlohmann::json TestJson(const fc::ExplainedTest& test) {
    nlohmann::json value;
    if (IsList(test)) {
        // Made an array before any member is added, so an empty list becomes []; a test that is no
        // list and has no value stays null.
        value = nlohmann::json::array();
        for (const auto& member : test.values)
            value.push_back(Scalar(test, member));
    } else if (!test.values.empty()) {
        value = Scalar(test, test.values.front());
    }
    // nlohmann::json turns a braced list of pairs that each begin with a string into an object,
    // not an array.
    return {{"path", test.path},
            {"field", test.field},
            {"operation", test.operation},
            {"value", value},
            {"record", Scalar(test, test.record)},
            {"holds", test.holds},
            {"negated", test.negated}};
}

// A number as people read it in rules: flags in hexadecimal.
std::string Number(const fc::ExplainedTest& test, const std::u16string& text) {
    // The same number 16 is shown as 0x10 under a flag operation and as 16 under another one.
    if (!IsFlagOperation(test.operation) || text.empty())
        return Utf8(text);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%llx", std::stoull(Utf8(text)));
    return buffer;
}

std::string Shown(const fc::ExplainedTest& test, const std::u16string& text) {
    if (test.kind == fc::ValueKind::Number)
        return Number(test, text);
    // The quotes set texts apart from numbers and keep an empty text visible as "".
    return "\"" + Utf8(text) + "\"";
}

std::string TestLine(const fc::ExplainedTest& test) {
    std::string value;
    if (IsList(test)) {
        constexpr std::size_t kShown = 6;
        for (std::size_t i = 0; i < test.values.size() && i < kShown; ++i)
            value += (i ? ", " : "") + Shown(test, test.values[i]);
        // The total is given, not the remainder: eight values print the first six, then ", ... (8
        // values)".
        if (test.values.size() > kShown)
            value += ", ... (" + std::to_string(test.values.size()) + " values)";
        value = "[" + value + "]";
    } else if (!test.values.empty()) {
        value = Shown(test, test.values.front());
    }
    std::string line = test.path + ": " + test.field + " " + test.operation;
    // Empty means that the test has no value or an empty number. An empty text or list has already
    // become "" or [] and is still printed.
    if (!value.empty())
        line += " " + value;
    line += "; file: " + Shown(test, test.record) + (test.holds ? " - holds" : " - fails");
    if (test.negated)
        line += " (under Not)";
    return line;
}

std::string Weight(std::uint32_t weight) {
    return std::to_string(weight);
}

}  // namespace

fc::Explanation Explain(fc::IFileCategorizer5& categorizer, const fc::FileInfo5& file,
                        const fc::ExplainRequest& request) {
    // A categorizer need not offer the explaining interface, so its absence becomes a Failure
    // before anything is called through it.
    const auto explain = oqa::TryQuery<fc::IFileCategorizerExplain>(&categorizer);
    if (!explain)
        throw Failure("the module does not explain its matches (no IFileCategorizerExplain)");
    fc::Explanation explanation;
    CheckModule(explain->Explain(file, request, &explanation), "cannot explain the match");
    return explanation;
}

nlohmann::json ToJson(const fc::ExplainedRule& rule) {
    nlohmann::json tests = nlohmann::json::array();
    for (const auto& test : rule.tests)
        tests.push_back(TestJson(test));
    return {{"index", rule.index},
            {"weight", rule.weight},
            {"exclusion", rule.exclusion},
            {"holds", rule.holds},
            {"tests", tests}};
}

nlohmann::json ToJson(const fc::ExplainedCategory& category) {
    nlohmann::json json = {{"id", fc::FormatCategoryId(category.id)},
                           {"name", Utf8(category.name)}};
    // A match reports just its first rule, so a matched category must have one: front() on an
    // empty vector is undefined.
    if (category.matched) {
        json["weight"] = category.weight;
        json["rule"] = ToJson(category.rules.front());
        return json;
    }
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& rule : category.rules)
        rules.push_back(ToJson(rule));
    // A miss may come without rules, so the emptiness test has to stand before front().
    json["excluded"] = !category.rules.empty() && category.rules.front().exclusion;
    json["rules"] = rules;
    return json;
}

nlohmann::json ToJson(const fc::Explanation& explanation) {
    nlohmann::json categories = nlohmann::json::array();
    for (const auto& category : explanation.categories)
        categories.push_back(ToJson(category));
    nlohmann::json misses = nlohmann::json::array();
    for (const auto& category : explanation.misses)
        misses.push_back(ToJson(category));
    return {{"categories", categories}, {"misses", misses}};
}

void AddDecidingRule(nlohmann::json& category, const fc::Explanation& explanation,
                     const fc::CategoryId& id) {
    // The first category with this id ends the search; when there is none, the JSON object stays
    // as it was.
    for (const auto& explained : explanation.categories) {
        if (explained.id == id) {
            category["weight"] = explained.weight;
            category["rule"] = ToJson(explained.rules.front());
            return;
        }
    }
}

std::string RuleSummary(const fc::ExplainedRule& rule) {
    std::string line = std::string(rule.exclusion ? "exclusion rule " : "rule ") +
                       std::to_string(rule.index) + " (weight " + Weight(rule.weight) + ")";
    if (!rule.tests.empty())
        line += ": " + TestLine(rule.tests.front());
    // Just the first test is spelled out, so a rule with three tests ends in " and 2 more".
    if (rule.tests.size() > 1)
        line += " and " + std::to_string(rule.tests.size() - 1) + " more";
    return line;
}

void PrintCategory(std::ostream& out, const fc::ExplainedCategory& category, int indent) {
    const std::string pad(indent, ' ');
    out << pad << Utf8(category.name) << " (" << fc::FormatCategoryId(category.id) << ")";
    // At most one note follows the name. A match takes precedence, and "ruled out" is decided by
    // the first rule alone, which is read after the check that there is one.
    if (category.matched)
        out << "  weight " << Weight(category.weight);
    else if (!category.rules.empty() && category.rules.front().exclusion)
        out << "  ruled out";
    else if (category.rules.empty())
        out << "  no rules";
    out << '\n';
    for (const auto& rule : category.rules) {
        out << pad << "  " << (rule.exclusion ? "exclusion rule " : "rule ") << rule.index
            << ", weight " << Weight(rule.weight)
            << (rule.holds ? ", holds" : ", first failed test") << '\n';
        for (const auto& test : rule.tests)
            out << pad << "    " << TestLine(test) << '\n';
    }
}

void PrintExplanation(std::ostream& out, const fc::Explanation& explanation) {
    if (explanation.categories.empty())
        out << "No category matched.\n";
    for (const auto& category : explanation.categories)
        PrintCategory(out, category);
    // Leaving here also drops the heading, which would otherwise stand over an empty list.
    if (explanation.misses.empty())
        return;
    out << "\nNot matched:\n";
    for (const auto& category : explanation.misses)
        PrintCategory(out, category, 2);
}

}  // namespace fcat
