/*
 * Walks the index file once and reports what is wrong with its links, release date and aliases.
 * WalkXml drives IndexChecker::Start for each element; Start picks the check by element name, and
 * the checks collect usable links in the checker and usable aliases in the shared PackageModel.
 * What can only be known at the end, that no release date was given, is left to Finish.
 * CheckIndexFile therefore calls Finish after a complete walk, and takes the links last.
 */
#include "fcat/lint/index_checker.h"

#include <algorithm>
#include <array>
#include <exception>

#include "fcat/value_text.h"
#include "package/package_version.h"

namespace fcat::lint {
namespace {

// Used only to propose names for unknown elements; Start compares the names itself, so a new
// element must be added in both places.
constexpr std::array<std::string_view, 3> kIndexElements = {"Link", "Description", "Alias"};
constexpr std::array<std::string_view, 3> kCategoryFileElements = {"Category", "ChildCategory",
                                                                   "Criteria"};

// Compares the text from the last dot on, folding only the name, so the extension must be passed
// in lower case with its dot. A.XML matches .xml, while a.xml.bak does not.
bool HasExtension(std::string_view name, std::string_view extension) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), name.begin() + dot,
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
}

// Looks at whole path components, so sub/../x.xml is refused but a..b.xml is not. An empty name,
// an absolute one and one with a null character are refused as well.
bool LeavesTheDirectory(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        // With no further slash find gives npos, which min cuts to the end of the name; start then
        // becomes size + 1 and ends the loop.
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

class IndexChecker final : public XmlVisitor {
public:
    IndexChecker(const SourceFile& file, Report& report, PackageModel& model)
        : m_reporter(file, report), m_model(model) {}

    void Start(const XmlElement& element, std::size_t depth) override {
        if (depth == 0) {
            // The root is kept only as a place for the warning that Finish may give.
            m_root = m_reporter.PlaceOf(element);
            return;
        }
        const std::string_view name = element.Name();
        if (name == "Link") {
            // Runs before CheckLink so that File="a.xml" gives two findings that belong together:
            // a warning that proposes 'file', then the error that 'file' is missing.
            m_reporter.CheckAttributes(element, {"file"});
            CheckLink(element);
        } else if (name == "Description") {
            m_reporter.CheckAttributes(element, {"PackageVersion"});
            if (element.Find("PackageVersion")) {
                // Set even when the date turns out to be malformed: that gets its own error, and
                // Finish should not also say that there is no date.
                m_hasReleaseDate = true;
                CheckReleaseDate(element);
            }
        } else if (name == "Alias") {
            m_reporter.CheckAttributes(element, {"Name", "Value"});
            CheckAlias(element);
        } else if (std::find(kCategoryFileElements.begin(), kCategoryFileElements.end(), name) !=
                   kCategoryFileElements.end()) {
            m_reporter.Warning(element, {},
                               "is ignored in an index file: categories belong in a category "
                               "file that a Link names");
        } else {
            m_reporter.Warning(
                element, {},
                "unknown element '" + std::string(name) + "'" +
                    Suggestion(name, {kIndexElements.begin(), kIndexElements.end()}) +
                    " is ignored");
        }
    }
    void End(std::string_view, std::size_t) override {}

    void Finish() {
        if (!m_hasReleaseDate && m_root.position.line > 0) {
            m_reporter.GetReport().Warning(m_root.file, m_root.position, {}, {}, {},
                                           "the package has no release date: add <Description "
                                           "PackageVersion=\"2026-12-01T00:00:00Z\"/>");
        }
    }

    // Moves the links out, so it is to be called once, after the walk.
    std::vector<CategoryFileLink> TakeLinks() { return std::move(m_links); }

private:
    // A link enters the list only after passing the checks for presence, extension and directory;
    // each failed check returns at once, giving one error per link.
    void CheckLink(const XmlElement& element) {
        const auto file = element.Find("file");
        if (!file) {
            m_reporter.Error(element, {}, "the mandatory attribute 'file' is missing");
            return;
        }
        if (file->rfind('.') == std::string_view::npos ||
            (!HasExtension(*file, ".xml") && !HasExtension(*file, ".xms"))) {
            m_reporter.Error(element, "file",
                             "a category file must be named *.xml (plain) or *.xms (packed)");
            return;
        }
        if (LeavesTheDirectory(*file)) {
            m_reporter.Error(element, "file",
                             "a category file must lie in the package's directory (a relative "
                             "name without '..')");
            return;
        }
        const Place place = m_reporter.PlaceOf(element, "file");
        // Names are compared as written. The warning does not end the method, so a repeated link
        // is still added to the list.
        for (const CategoryFileLink& earlier : m_links) {
            if (earlier.name == *file) {
                m_reporter.Warning(element, "file",
                                   "the file is linked twice (first at line " +
                                       std::to_string(earlier.place.position.line) +
                                       "): its categories are read twice and the second "
                                       "reading is dropped as duplicates");
            }
        }
        m_links.push_back({std::string(*file), place});
    }

    // Needs the PackageVersion attribute to be present, which Start has tested. The shape is
    // checked first, by the number of fields scanned, then the ranges, by whether the parser
    // throws.
    void CheckReleaseDate(const XmlElement& element) {
        const std::string_view text = *element.Find("PackageVersion");
        const auto fields = fc::storage::ScanPackageVersion(text);
        // Six fields are a date and time down to the second; the seventh is the fraction.
        if (fields.converted != 6 && fields.converted != 7) {
            m_reporter.Error(element, "PackageVersion",
                             "not a release date: expected year-month-dayThour:minute:secondZ, "
                             "like 2026-12-01T00:00:00Z");
            return;
        }
        try {
            fc::storage::ParsePackageVersion(text);
        } catch (const std::exception&) {
            m_reporter.Error(element, "PackageVersion",
                             "not a real date and time (month 1-12, day of the month, hour "
                             "0-23, minute and second 0-59, year 1601 or later)");
            return;
        }
        if (fields.converted == 7) {
            // Counts the digits written after the dot, because the scanned number alone cannot
            // show them. For 00:00:00.5Z there is one digit and the value 5, so the author is told
            // it means 5 x 100 ns and not half a second; .5000000 passes. A zero fraction means
            // the same at any length and gets no warning.
            const std::size_t dot = text.find('.', text.find('T'));
            std::size_t digits = 0;
            while (dot != std::string_view::npos && dot + 1 + digits < text.size() &&
                   text[dot + 1 + digits] >= '0' && text[dot + 1 + digits] <= '9')
                ++digits;
            if (digits != 7 && fields.values[6] != 0) {
                m_reporter.Warning(element, "PackageVersion",
                                   "the fraction counts units of 100 ns, so it reads as " +
                                       std::to_string(fields.values[6]) +
                                       " x 100 ns: write it with seven digits");
            }
        }
    }

    void CheckAlias(const XmlElement& element) {
        const auto name = element.Find("Name");
        const auto value = element.Find("Value");
        // When both attributes are missing, only Name is mentioned.
        if (!name || !value) {
            m_reporter.Error(element, {},
                             std::string("the mandatory attribute '") + (name ? "Value" : "Name") +
                                 "' is missing");
            return;
        }
        const NumberReading reading = ReadNumber(*value);
        // A value that cannot be read ends the check here, so the alias does not enter the model.
        if (!reading.value) {
            m_reporter.Error(element, "Value", reading.problem);
            return;
        }
        // A note comes with a value that was accepted, so it is only a warning and the alias is
        // still entered.
        if (!reading.note.empty())
            m_reporter.Warning(element, "Value", reading.note);
        if (m_model.aliases.contains(*name)) {
            m_reporter.Error(element, "Name",
                             "the alias is defined twice; the package cannot be opened");
            return;
        }
        // A name such as 10 is itself readable as a number, and a rule value 10 would then mean
        // the alias. It is allowed, hence only a warning.
        if (ReadNumber(*name).value) {
            m_reporter.Warning(
                element, "Name",
                "the alias hides the number " + std::string(*name) + " in every rule value");
        }
        m_model.aliases.emplace(std::string(*name), *reading.value);
    }

    ElementReporter m_reporter;
    PackageModel& m_model;
    Place m_root;
    bool m_hasReleaseDate = false;
    std::vector<CategoryFileLink> m_links;
};

}  // namespace

std::vector<CategoryFileLink> CheckIndexFile(const SourceFile& file, Report& report,
                                             PackageModel& model) {
    IndexChecker checker(file, report, model);
    // After an XML error the links found so far are dropped and Finish is skipped, since a
    // half-read index cannot show that the release date is absent. Aliases read before the error
    // stay in the model.
    if (const auto failure = WalkXml(file, checker)) {
        report.Error(file.Name(), file.PositionOf(failure->offset), {}, {}, {}, failure->message);
        return {};
    }
    checker.Finish();
    return checker.TakeLinks();
}

}  // namespace fcat::lint
