#pragma once
// Package lint: what `fcat lint` finds in a package and how it says so.
//
// Lint reads every file of a package twice. Its own pass (package_checker.h) walks the
// XML with expat and checks what a package author can get wrong: everything the module
// refuses, named by file, line, column, element, attribute and value, and values the
// module takes silently in another sense than written. Then the module itself reads the
// package and compiles it into a scratch cache (module_check.h), so that lint refuses
// whatever `compile` refuses; a refusal the own pass did not explain becomes a finding of
// its own, placed from the module's trace. Lint never changes the package, the user's
// cache or the saved state.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fcat::lint {

enum class Severity { Warning, Error };

// 1-based line and column (in characters); 0 when unknown.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
};

struct Diagnostic {
    std::string file;  // as shown to the user
    Position position;
    Severity severity = Severity::Error;
    std::string element;    // the element at fault, or empty
    std::string attribute;  // the attribute at fault, or empty
    std::string value;      // the offending text, or empty
    std::string message;    // plain words, without element and attribute
};

// "file:line:column: error: Element attribute="value": message".
std::string FormatDiagnostic(const Diagnostic& diagnostic);
// {"file", "line", "column", "severity", "element", "message"} plus "attribute" and
// "value" when the finding names them.
nlohmann::json DiagnosticJson(const Diagnostic& diagnostic);

// The findings of one run, in the order of the files and then of the positions.
class Report {
public:
    void Add(Diagnostic diagnostic);
    void Error(std::string file, Position position, std::string element, std::string attribute,
               std::string value, std::string message);
    void Warning(std::string file, Position position, std::string element, std::string attribute,
                 std::string value, std::string message);

    std::size_t Errors() const noexcept;
    std::size_t Warnings() const noexcept;
    bool HasErrorIn(const std::string& file) const;
    bool HasErrorWithin(const std::string& file, std::size_t firstLine, std::size_t lastLine) const;
    // Warnings become errors.
    void MakeWarningsErrors();
    // Sorted by the order in which files were first named, then by line and column.
    std::vector<Diagnostic> Sorted() const;

private:
    std::vector<Diagnostic> m_diagnostics;
    std::vector<std::string> m_fileOrder;
};

}  // namespace fcat::lint
