/*
 * Checks category files one at a time while filling a shared model, then checks the links between
 * categories. WalkXml drives CategoryFileChecker through Start and End; the checker handles
 * Category and ChildCategory itself and passes rule elements to RuleChecker, whose kept rules come
 * back at End and are filed under the category current at that moment. CheckCategoryFile has to
 * run for every file before CheckCategoryLinks, which resolves links through the index built by
 * the first and does nothing when a file was broken.
 */
#include "fcat/lint/category_checker.h"

#include <algorithm>
#include <unordered_set>

#include "fc/category_id_text.h"
#include "fcat/lint/element_reporter.h"
#include "fcat/lint/rule_checker.h"
#include "fcat/lint/xml_walk.h"

namespace fcat::lint {
namespace {

// 32 hexadecimal digits and 4 dashes.
constexpr std::size_t kIdLength = 36;

// Offsets count from 0; the message in ReadId counts from 1 and so names 9, 14, 19 and 24.
bool IsDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The id as the module reads it: a non-digit counts as 0, the dash positions are skipped.
std::string IdAsRead(std::string_view text) {
    fc::CategoryId id;
    std::size_t byte = 0;
    bool high = true;
    for (std::size_t i = 0; i < kIdLength; ++i) {
        if (IsDashPosition(i))
            continue;
        // HexDigit gives -1 for a non-digit, which max turns into 0: "g5" reads as the byte 0x05.
        // The text must have at least kIdLength characters, which ReadId checks first.
        const int digit = std::max(HexDigit(text[i]), 0);
        // The first digit of a pair sets the whole byte, the second fills its low half and moves
        // on: "0b" gives 0x00, then 0x0B. The 32 digits fill 16 bytes.
        if (high)
            id.bytes[byte] = static_cast<std::uint8_t>(digit << 4);
        else
            id.bytes[byte++] |= static_cast<std::uint8_t>(digit);
        high = !high;
    }
    // Formatting from the bytes gives ids that differ only in letter case the same text, so they
    // meet in the model's index.
    return fc::FormatCategoryId(id);
}

// Also looks at the dash positions, which IdAsRead skips: another character there leaves the id
// unchanged but still earns the warning. Needs kIdLength characters as well.
bool IdReadsAsWritten(std::string_view text) {
    for (std::size_t i = 0; i < kIdLength; ++i) {
        if (IsDashPosition(i) ? text[i] != '-' : HexDigit(text[i]) < 0)
            return false;
    }
    return true;
}

std::string Where(const Place& place) {
    return place.file + ":" + std::to_string(place.position.line);
}

// Visitor for a single file. m_open mirrors the elements now open, while m_state and m_current say
// where links and rules go.
class CategoryFileChecker final : public XmlVisitor {
public:
    CategoryFileChecker(const SourceFile& file, Report& report, PackageModel& model)
        : m_reporter(file, report), m_model(model), m_rules(m_reporter, model) {}

    void Start(const XmlElement& element, std::size_t depth) override {
        // Pushed before any return, since End pops one entry for every element, ignored ones
        // included.
        m_open.push_back({std::string(element.Name()), m_reporter.PlaceOf(element)});
        // A root that is itself a Category, a ChildCategory or a rule element is still handled
        // below.
        if (depth == 0 && !RuleChecker::IsRuleElement(element.Name()) &&
            element.Name() != "Category" && element.Name() != "ChildCategory")
            return;  // the root's name is not read
        const std::string_view name = element.Name();
        if (name == "Category") {
            StartCategory(element);
        } else if (name == "ChildCategory") {
            StartChild(element);
        } else if (RuleChecker::IsRuleElement(name)) {
            // While the rule checker is skipping, unknown elements are passed over without a
            // warning.
            m_rules.Start(element);
        } else if (!m_rules.Skipping()) {
            m_rules.NoteIgnored(name);
            if (name == "Link" || name == "Alias" || name == "Description") {
                m_reporter.Warning(element, {},
                                   "is ignored in a category file: it belongs in the index file");
            } else {
                m_reporter.Warning(element, {},
                                   "unknown element '" + std::string(name) + "' is ignored" +
                                       RuleChecker::ElementSuggestion(name));
            }
        }
    }

    void End(std::string_view, std::size_t offset) override {
        const OpenElement element = std::move(m_open.back());
        m_open.pop_back();
        const std::size_t endLine = m_reporter.File().PositionOf(offset).line;
        if (element.name == "Category" && m_state == Current::Category &&
            m_model.categories[m_current].place.position.line == element.place.position.line)
            m_model.categories[m_current].place.endLine = endLine;
        // Read before m_rules.End, so that it tells the state in which the element was closed.
        const bool skipping = m_rules.Skipping();
        std::optional<Place> rule = m_rules.End(element);
        if (!rule || skipping)
            return;
        rule->endLine = endLine;
        // A rule under a duplicate category matches neither branch and is dropped silently, as the
        // warning at that category already announced.
        if (m_state == Current::Category) {
            m_model.categories[m_current].rules.push_back(*rule);
        } else if (m_state == Current::None) {
            m_reporter.GetReport().Warning(rule->file, rule->position, "Criteria", {}, {},
                                           "the rule stands before the first Category of the "
                                           "file and belongs to no category");
        }
    }

private:
    // None means that no category takes links or rules; Duplicate means that they are dropped
    // without another message.
    enum class Current { None, Category, Duplicate };

    // The id as the module reads it, or nullopt after reporting why it is refused.
    std::optional<std::string> ReadId(const XmlElement& element) {
        const auto text = element.Find("id");
        if (!text) {
            m_reporter.Error(element, {}, "the mandatory attribute 'id' is missing");
            return std::nullopt;
        }
        if (text->size() != kIdLength) {
            m_reporter.Error(element, "id",
                             "not a category id: expected 36 characters, 8-4-4-4-12 "
                             "hexadecimal digits like 0b518ee5-6a21-5afd-9b90-b63ffea36958");
            return std::nullopt;
        }
        std::string id = IdAsRead(*text);
        if (!IdReadsAsWritten(*text)) {
            m_reporter.Warning(element, "id",
                               "not all hexadecimal digits with dashes at 9, 14, 19 and 24: "
                               "it reads as " +
                                   id);
        }
        return id;
    }

    void StartCategory(const XmlElement& element) {
        m_reporter.CheckAttributes(element, {"id", "name", "description"});
        const auto id = ReadId(element);
        m_state = Current::None;  // the module's state after a refused category is moot
        if (!id)
            return;
        // The model may already hold categories from other files, so repeats are found across
        // files as well as within one.
        if (const CategoryEntry* first = m_model.Find(*id)) {
            m_reporter.Warning(element, "id",
                               "the category is already defined at " + Where(first->place) +
                                   ": this definition, its child links and its rules are "
                                   "ignored");
            m_state = Current::Duplicate;
            return;
        }
        for (const char* text : {"name", "description"}) {
            // An overlong text is an error, but the category is still recorded below, so links to
            // it resolve.
            if (element.Find(text).value_or("").size() > 0xFFFF)
                m_reporter.Error(element, text,
                                 "a text of " + std::to_string(element.Find(text)->size()) +
                                     " bytes; the cache holds texts of at most 65535 bytes");
        }
        const auto name = element.Find("name");
        // The size before the push is the index of the new entry, so the index must be filled
        // first.
        m_model.categoryIndex.emplace(*id, m_model.categories.size());
        m_model.categories.push_back(
            {*id, std::string(name.value_or("")), m_reporter.PlaceOf(element), {}, {}});
        m_current = m_model.categories.size() - 1;
        m_state = Current::Category;
    }

    void StartChild(const XmlElement& element) {
        m_reporter.CheckAttributes(element, {"id"});
        const auto id = ReadId(element);
        if (!id)
            return;
        if (m_state == Current::None) {
            m_reporter.Warning(element, {},
                               "the link stands before the first Category of the file and is "
                               "ignored");
            return;
        }
        // The warning at the duplicate definition already covers its links.
        if (m_state == Current::Duplicate)
            return;
        CategoryEntry& parent = m_model.categories[m_current];
        const Place place = m_reporter.PlaceOf(element, "id");
        for (const ChildLink& earlier : parent.children) {
            if (earlier.id == *id) {
                m_reporter.Warning(element, "id",
                                   "the category already lists this child (line " +
                                       std::to_string(earlier.place.position.line) + ")");
                break;
            }
        }
        // A repeated child is added all the same; the reachability pass copes with it by skipping
        // categories already reached.
        parent.children.push_back({*id, place});
    }

    // Must be declared before m_rules, which is constructed with a reference to it.
    ElementReporter m_reporter;
    PackageModel& m_model;
    RuleChecker m_rules;
    std::vector<OpenElement> m_open;
    // Not reset when a Category closes, so a rule or link after its end tag still goes to the
    // category started last.
    Current m_state = Current::None;
    // An index rather than a pointer, since growing the vector may move its entries. Meaningful
    // only in state Category.
    std::size_t m_current = 0;
};

}  // namespace

// After a fault in the XML, whatever was gathered before it stays in the model; the entry in
// brokenFiles is what keeps CheckCategoryLinks from judging the incomplete set.
void CheckCategoryFile(const SourceFile& file, Report& report, PackageModel& model) {
    CategoryFileChecker checker(file, report, model);
    if (const auto failure = WalkXml(file, checker)) {
        report.Error(file.Name(), file.PositionOf(failure->offset), {}, {}, {}, failure->message);
        model.brokenFiles.push_back(file.Name());
    }
}

void CheckCategoryLinks(Report& report, const PackageModel& model) {
    if (!model.brokenFiles.empty())
        return;  // a category may be defined after the fault
    std::vector<bool> isChild(model.categories.size());
    for (const CategoryEntry& parent : model.categories) {
        for (const ChildLink& link : parent.children) {
            const auto found = model.categoryIndex.find(link.id);
            if (found == model.categoryIndex.end()) {
                report.Error(link.place.file, link.place.position, "ChildCategory", "id", link.id,
                             "no category file of the package defines this category");
            } else if (link.id == parent.id) {
                report.Error(link.place.file, link.place.position, "ChildCategory", "id", link.id,
                             "a category may not list itself as its child: compile refuses it");
            } else {
                // Set only by links from another category, so one listed by itself alone still
                // counts as top-level and gets no circle warning on top of the error.
                isChild[found->second] = true;
            }
        }
    }

    // Categories reachable from a top-level one (one that is nobody's child).
    std::vector<bool> reached(model.categories.size());
    // Depth-first search with an explicit stack. If A lists B, while C and D list each other, only
    // A starts out pending; A and B are reached, and C and D are warned about below.
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < model.categories.size(); ++i)
        if (!isChild[i])
            pending.push_back(i);
    while (!pending.empty()) {
        const std::size_t at = pending.back();
        pending.pop_back();
        // Ends circles and shared children: a category may be pushed several times but is expanded
        // once.
        if (reached[at])
            continue;
        reached[at] = true;
        for (const ChildLink& link : model.categories[at].children)
            if (const auto found = model.categoryIndex.find(link.id);
                found != model.categoryIndex.end())
                pending.push_back(found->second);
    }

    for (std::size_t i = 0; i < model.categories.size(); ++i) {
        const CategoryEntry& category = model.categories[i];
        if (!reached[i]) {
            report.Warning(category.place.file, category.place.position, "Category", "id",
                           category.id,
                           "the category is only a child within a circle of categories: no "
                           "top-level category reaches it");
        }
        // A category whose rules were refused is reported there already.
        const bool refusedInside =
            report.HasErrorWithin(category.place.file, category.place.position.line,
                                  std::max(category.place.endLine, category.place.position.line));
        // The line range searched for errors covers at least the start line, even if no end line
        // was recorded.
        if (category.rules.empty() && category.children.empty() && !refusedInside) {
            report.Warning(category.place.file, category.place.position, "Category", "id",
                           category.id,
                           "the category has neither rules nor children: it never matches");
        }
    }
}

}  // namespace fcat::lint
