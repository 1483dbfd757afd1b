#pragma once
// Findings about the elements of one file: placed at the attribute at fault (or at the
// start tag), carrying the element's name and the attribute's text.

#include <initializer_list>
#include <string>
#include <string_view>

#include "fcat/lint/diagnostic.h"
#include "fcat/lint/package_model.h"
#include "fcat/lint/source_file.h"
#include "fcat/lint/xml_walk.h"

namespace fcat::lint {

class ElementReporter {
public:
    ElementReporter(const SourceFile& file, Report& report) : m_file(file), m_report(report) {}

    const SourceFile& File() const noexcept { return m_file; }
    Report& GetReport() noexcept { return m_report; }
    Place PlaceOf(const XmlElement& element, std::string_view attribute = {}) const;

    // `attribute` empty: the finding is about the element as a whole.
    void Error(const XmlElement& element, std::string_view attribute, std::string message);
    void Warning(const XmlElement& element, std::string_view attribute, std::string message);
    // About the element, naming a value that is not one attribute's whole text.
    void WarningAbout(const XmlElement& element, std::string_view attribute, std::string_view value,
                      std::string message);
    void ErrorAbout(const XmlElement& element, std::string_view attribute, std::string_view value,
                    std::string message);

    // Warns about every attribute not in `known` (a misspelt one is silently not read).
    void CheckAttributes(const XmlElement& element, std::initializer_list<std::string_view> known);

private:
    void Add(Severity severity, const XmlElement& element, std::string_view attribute,
             std::string_view value, std::string message);

    const SourceFile& m_file;
    Report& m_report;
};

// "'Name'" followed, when `text` differs from a candidate only in letter case or by one
// typing slip, by " (did you mean 'Candidate'?)".
std::string WithSuggestion(std::string_view text, std::initializer_list<std::string_view> known);
std::string Suggestion(std::string_view text, const std::vector<std::string_view>& known);

}  // namespace fcat::lint
