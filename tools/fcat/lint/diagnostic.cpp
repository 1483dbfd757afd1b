/*
 * Collects diagnostics and renders them as text or JSON. Error and Warning both go through Add,
 * which also notes each file when it is first seen; Sorted later groups by that order. Counts and
 * queries are worked out from the stored list on each call, so they reflect a call of
 * MakeWarningsErrors from then on.
 */
#include "fcat/lint/diagnostic.h"

#include <algorithm>

namespace fcat::lint {
namespace {

constexpr std::size_t kShownValueLength = 80;

std::string Shown(const std::string& value) {
    if (value.size() <= kShownValueLength)
        return value;
    std::size_t cut = kShownValueLength;
    // value[80] exists because the value is longer than 80 bytes. If a three-byte character fills
    // bytes 79 to 81, value[80] is a continuation byte, so the cut moves back to 79 and the
    // character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;  // never split a UTF-8 sequence
    return value.substr(0, cut) + "...";
}

const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& d) {
    std::string text = d.file;
    if (d.position.line > 0) {
        text += ":" + std::to_string(d.position.line);
        if (d.position.column > 0)
            text += ":" + std::to_string(d.position.column);
    }
    text += std::string(": ") + SeverityName(d.severity) + ": ";
    // With all parts present the result reads like: a.xml:12:5: error: Category id="x": message. A
    // value without an element is shown alone in single quotes.
    if (!d.element.empty()) {
        text += d.element;
        if (!d.attribute.empty())
            text += " " + d.attribute + "=\"" + Shown(d.value) + "\"";
        text += ": ";
    } else if (!d.value.empty()) {
        text += "'" + Shown(d.value) + "': ";
    }
    return text + d.message;
}

// Unlike the text form, this keeps the value at full length and writes line and column even when
// they are 0.
nlohmann::json DiagnosticJson(const Diagnostic& d) {
    nlohmann::json json{{"file", d.file},
                        {"line", d.position.line},
                        {"column", d.position.column},
                        {"severity", SeverityName(d.severity)},
                        {"element", d.element},
                        {"message", d.message}};
    if (!d.attribute.empty())
        json["attribute"] = d.attribute;
    // An empty value is still written when an attribute is named, which tells an empty attribute
    // from a diagnostic that concerns none.
    if (!d.value.empty() || !d.attribute.empty())
        json["value"] = d.value;
    return json;
}

void Report::Add(Diagnostic diagnostic) {
    if (std::find(m_fileOrder.begin(), m_fileOrder.end(), diagnostic.file) == m_fileOrder.end())
        m_fileOrder.push_back(diagnostic.file);
    // The move comes last because the lookup above still reads diagnostic.file.
    m_diagnostics.push_back(std::move(diagnostic));
}

void Report::Error(std::string file, Position position, std::string element, std::string attribute,
                   std::string value, std::string message) {
    Add({std::move(file), position, Severity::Error, std::move(element), std::move(attribute),
         std::move(value), std::move(message)});
}

void Report::Warning(std::string file, Position position, std::string element,
                     std::string attribute, std::string value, std::string message) {
    Add({std::move(file), position, Severity::Warning, std::move(element), std::move(attribute),
         std::move(value), std::move(message)});
}

std::size_t Report::Errors() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(m_diagnostics.begin(), m_diagnostics.end(),
                      [](const Diagnostic& d) { return d.severity == Severity::Error; }));
}

std::size_t Report::Warnings() const noexcept {
    // Relies on every diagnostic that is not an error being a warning.
    return m_diagnostics.size() - Errors();
}

bool Report::HasErrorIn(const std::string& file) const {
    return std::any_of(m_diagnostics.begin(), m_diagnostics.end(), [&](const Diagnostic& d) {
        return d.severity == Severity::Error && d.file == file;
    });
}

bool Report::HasErrorWithin(const std::string& file, std::size_t firstLine,
                            std::size_t lastLine) const {
    return std::any_of(m_diagnostics.begin(), m_diagnostics.end(), [&](const Diagnostic& d) {
        return d.severity == Severity::Error && d.file == file && d.position.line >= firstLine &&
               d.position.line <= lastLine;
    });
}

// Overwrites the severities for good, and only those of diagnostics already added. Run it after
// the checks: CheckCategoryLinks asks HasErrorWithin, which would otherwise count promoted
// warnings as errors.
void Report::MakeWarningsErrors() {
    for (Diagnostic& d : m_diagnostics)
        d.severity = Severity::Error;
}

// Sorts a copy, so the stored list keeps the order of reporting.
std::vector<Diagnostic> Report::Sorted() const {
    std::vector<Diagnostic> sorted = m_diagnostics;
    // Add has registered every file, so the search succeeds and its offset is the file's rank.
    const auto rank = [this](const std::string& file) {
        return std::find(m_fileOrder.begin(), m_fileOrder.end(), file) - m_fileOrder.begin();
    };
    // A stable sort keeps diagnostics at the same position in the order they were reported.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Diagnostic& a, const Diagnostic& b) {
        const auto ra = rank(a.file), rb = rank(b.file);
        if (ra != rb)
            return ra < rb;
        if (a.position.line != b.position.line)
            return a.position.line < b.position.line;
        return a.position.column < b.position.column;
    });
    return sorted;
}

}  // namespace fcat::lint
