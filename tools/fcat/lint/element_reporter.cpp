/*
 * Turns a fault seen at an XML element into a placed entry of the Report. Error, Warning and their
 * About forms all go through Add, which asks PlaceOf for line and column and copies the names and
 * texts into the Diagnostic, so that the entry holds its own strings. CheckAttributes builds on
 * Warning and takes its proposals for misspelt names from an edit distance that ignores letter
 * case.
 */
#include "fcat/lint/element_reporter.h"

#include <algorithm>
#include <cctype>

namespace fcat::lint {
namespace {

// The cast matters: tolower is undefined for negative values, and a byte above 127 may be a
// negative char.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edit distance, enough to catch one slip in a name.
std::size_t Distance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough: after pass i, row[j] is the cost of turning the
    // first i characters of a into the first j of b. Swapped letters cost two edits, so Nmae
    // against Name gives 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal neighbour of the next column, so it is saved before
            // being overwritten.
            const std::size_t above = row[j];
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool IsXmlReserved(std::string_view name) {
    return name.starts_with("xmlns") || name.starts_with("xml:");
}

}  // namespace

std::string Suggestion(std::string_view text, const std::vector<std::string_view>& known) {
    std::string_view best;
    // Starting at 3 with a strict comparison admits distances 0 to 2; on a tie the earlier
    // candidate stays.
    std::size_t bestDistance = 3;
    for (std::string_view candidate : known) {
        const std::size_t distance = Distance(text, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // An exact match needs no proposal. A name that differs only in case also has distance 0 but
    // is not equal, so File still gets 'file'.
    if (best.empty() || best == text)
        return {};
    return " (did you mean '" + std::string(best) + "'?)";
}

std::string WithSuggestion(std::string_view text, std::initializer_list<std::string_view> known) {
    return "'" + std::string(text) + "'" + Suggestion(text, std::vector<std::string_view>(known));
}

Place ElementReporter::PlaceOf(const XmlElement& element, std::string_view attribute) const {
    const std::size_t offset =
        attribute.empty() ? element.Offset() : m_file.AttributeOffset(element.Offset(), attribute);
    return {m_file.Name(), m_file.PositionOf(offset)};
}

void ElementReporter::Add(Severity severity, const XmlElement& element, std::string_view attribute,
                          std::string_view value, std::string message) {
    const Place place = PlaceOf(element, attribute);
    m_report.Add({place.file, place.position, severity, std::string(element.Name()),
                  std::string(attribute), std::string(value), std::move(message)});
}

void ElementReporter::Error(const XmlElement& element, std::string_view attribute,
                            std::string message) {
    // An attribute that the element lacks is reported with an empty value.
    Add(Severity::Error, element, attribute,
        attribute.empty() ? std::string_view() : element.Find(attribute).value_or(""),
        std::move(message));
}

void ElementReporter::Warning(const XmlElement& element, std::string_view attribute,
                              std::string message) {
    Add(Severity::Warning, element, attribute,
        attribute.empty() ? std::string_view() : element.Find(attribute).value_or(""),
        std::move(message));
}

void ElementReporter::WarningAbout(const XmlElement& element, std::string_view attribute,
                                   std::string_view value, std::string message) {
    Add(Severity::Warning, element, attribute, value, std::move(message));
}

void ElementReporter::ErrorAbout(const XmlElement& element, std::string_view attribute,
                                 std::string_view value, std::string message) {
    Add(Severity::Error, element, attribute, value, std::move(message));
}

void ElementReporter::CheckAttributes(const XmlElement& element,
                                      std::initializer_list<std::string_view> known) {
    for (const XmlAttributePair& pair : element.Attributes()) {
        // Namespace declarations and names such as xml:lang belong to XML itself, so they are
        // passed over.
        if (IsXmlReserved(pair.name) ||
            std::find(known.begin(), known.end(), pair.name) != known.end())
            continue;
        Warning(element, pair.name,
                "attribute " + WithSuggestion(pair.name, known) + " is not read");
    }
}

}  // namespace fcat::lint
