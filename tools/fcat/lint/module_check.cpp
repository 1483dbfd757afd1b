/*
 * Lets the module read and compile the package, and turns a refusal into a finding when the own
 * pass has not explained it. CheckWithModule goes through opening, reading and compiling, and
 * stops at the first stage that fails. For the first two the place comes from the module's trace
 * lines, through ReadTraces and AddTracedFailure. A compile failure is located by trial instead:
 * PlaceCompileFailure compiles categories and rules one at a time until one is refused. The
 * session's trace buffer is shared by all stages, so it is emptied before the first and read right
 * after a failure.
 */
#include "fcat/lint/module_check.h"

#include <regex>

#include "fc/category_id_text.h"
#include "fcat/category_view.h"
#include "fcat/failure.h"
#include "framework/trace.h"
#include "rules/category_list_enumerator.h"

namespace fcat::lint {
namespace {

// The module's trace texts and what they mean to a package author.
struct Explanation {
    // A fragment searched for anywhere in a trace line, with exact letter case.
    const char* trace;
    const char* meaning;
};
// Order counts: for one trace line the first matching entry wins. The bare 65535 is the least
// specific and stays last, so that a line that also says "too long for the cache" gets the fuller
// text.
constexpr Explanation kExplanations[] = {
    {"Unsupported file info field", "unknown field"},
    {"String operation incompatible", "the field allows only Equal, NotEqual, In and NotIn"},
    {"Logical error. Stack size is", "a Criteria must hold exactly one condition"},
    {"middle of logical expression", "a Criteria ends inside an open AndN or OrN"},
    {"rule count should not be 0", "an AndN or OrN holds no condition"},
    {"Unexpected size of stack",
     "a logical element lacks conditions (a binary And or Or inside AndN or OrN?)"},
    {"nested too deeply", "the condition is nested too deeply"},
    {"Bad lexical cast", "a value that is neither an alias of the package nor a number"},
    {"Mandatory xml attribute is absent", "a mandatory attribute is missing"},
    {"dupplicate of alias", "an alias is defined twice"},
    {"Invalid reference to parent category",
     "a child link names a category that no category file defines"},
    {"at least two operands", "an AndN or OrN with one condition cannot be compiled"},
    {"too long for the cache",
     "a text longer than the 65535 bytes the cache holds (counted after case folding, which "
     "makes some texts longer)"},
    {"65535", "a text or a group is larger than the cache holds"},
};

struct TracedFailure {
    std::string element;
    // Absent when no trace line gave a position.
    std::optional<std::size_t> offset;
    std::string meaning;
};

// Takes the position from the first line that has one and the meaning from the first line with a
// known text; the two may be different lines. Later lines do not override what was found.
TracedFailure ReadTraces(const std::vector<std::string>& traces, oqa::result_t code) {
    // From "name: 'Rule', position: [120, 4]" this takes the element Rule and the offset 120; the
    // second number must be there but is not used.
    static const std::regex kElement(R"(name: '([^']*)', position: \[(\d+), \d+\])");
    static const std::regex kOffset(R"( at offset: (\d+))");
    TracedFailure failure;
    for (const std::string& line : traces) {
        std::smatch match;
        if (!failure.offset && std::regex_search(line, match, kElement)) {
            failure.element = match[1];
            failure.offset = std::stoull(match[2]);
        } else if (!failure.offset && std::regex_search(line, match, kOffset)) {
            failure.offset = std::stoull(match[1]);
        }
        for (const Explanation& explanation : kExplanations)
            if (failure.meaning.empty() && line.find(explanation.trace) != std::string::npos)
                failure.meaning = explanation.meaning;
    }
    // With no known text in the traces, the result code is all there is to tell the user.
    if (failure.meaning.empty())
        failure.meaning = "the module refuses the package: " + oqa::FormatResult(code);
    return failure;
}

void AddTracedFailure(Report& report, const SourceFile* file, const std::string& fallbackName,
                      const std::vector<std::string>& traces, oqa::result_t code) {
    const TracedFailure failure = ReadTraces(traces, code);
    const std::string name = file ? file->Name() : fallbackName;
    // An offset means something only together with the text it counts in, so without a file the
    // position stays 0, meaning unknown.
    const Position position =
        file && failure.offset ? file->PositionOf(*failure.offset) : Position{};
    report.Error(name, position, failure.element, {}, {},
                 failure.meaning + " (run with -v 300 for the module's trace)");
}

// Holds the factories for rebuilding parts of a package and compiles into one scratch cache path,
// each time with a new categorizer. Refusals come back as result codes, so that
// PlaceCompileFailure can go on trying.
class Compiler {
public:
    Compiler(Session& session, std::filesystem::path cache)
        : m_session(session), m_cache(std::move(cache)) {
        m_categories = m_session.GetHost().Create<fc::ICategoryFactory>(fc::CategoryFactoryClassId);
        CheckModule(m_categories->CreateRuleFactory(m_rules.Ref()), "cannot make a rule factory");
    }

    oqa::result_t Compile(oqa::IEnumerator* categories) {
        // The view size is taken from the session's options.
        const fc::FileCategorizerSettings settings{Utf16(m_cache.string()),
                                                   m_session.Options().viewSize};
        const auto categorizer = m_session.GetHost().Create<fc::IFileCategorizer5>(
            fc::FileCategorizerClassId, &settings);
        return categorizer->SetCategories(categories);
    }

    // Compiles a copy of the category holding only `rule` (or no rule), without links.
    oqa::result_t CompileAlone(fc::ICategory& category, fc::IRule* rule) {
        fc::CategoryId id;
        std::u16string name, description;
        category.GetId(&id);
        category.GetName(&name);
        category.GetDescription(&description);
        oqa::Ptr<fc::IRuleEnumerator> rules;
        // Without a rule the enumerator stays null and the copy has no rules, which tests the
        // category's own texts.
        if (rule) {
            oqa::Ptr<fc::IRuleList> list;
            CheckModule(m_rules->CreateRuleList(list.Ref()), "cannot make a rule list");
            CheckModule(list->Add(rule), "cannot make a rule list");
            CheckModule(list->GetEnumerator(rules.Ref()), "cannot make a rule list");
        }
        oqa::Ptr<fc::ICategory> copy;
        // The null argument after the rules leaves out the child links, so a refusal of the copy
        // cannot come from another category.
        CheckModule(
            m_categories->CreateCategory(id, name, description, rules.Get(), nullptr, copy.Ref()),
            "cannot make a category");
        const auto single = fc::MakeCategoryListEnumerator(nullptr, {copy});
        return Compile(single.Get());
    }

private:
    Session& m_session;
    std::filesystem::path m_cache;
    oqa::Ptr<fc::ICategoryFactory> m_categories;
    oqa::Ptr<fc::IRuleFactory> m_rules;
};

// A failed call or a null enumerator counts as no rules. The order is kept, because
// PlaceCompileFailure uses the index in this list to find the rule's place in the model.
std::vector<oqa::Ptr<fc::IRule>> InclusionRules(fc::ICategory& category) {
    std::vector<oqa::Ptr<fc::IRule>> rules;
    oqa::Ptr<fc::IRuleEnumerator> enumerator;
    if (OQA_FAILED(category.GetInclusionRules(enumerator.Ref())) || !enumerator)
        return rules;
    enumerator->Reset();
    // Only sOk continues; any other code, a failure included, ends the walk.
    while (enumerator->MoveNext() == oqa::sOk) {
        oqa::Ptr<fc::IRule> rule;
        if (OQA_SUCCEEDED(enumerator->GetCurrent(rule.Ref())))
            rules.push_back(rule);
    }
    return rules;
}

// The own pass found the fault already (a text too long for the cache, say).
bool AlreadyReported(const Report& report, const Place& place) {
    return place.position.line > 0 &&
           report.HasErrorWithin(place.file, place.position.line,
                                 std::max(place.endLine, place.position.line));
}

// Finds the category, then the rule, that the compiler refuses, and reports it at its
// place in the package.
void PlaceCompileFailure(Compiler& compiler, const std::vector<oqa::Ptr<fc::ICategory>>& all,
                         const PackageModel& model, Report& report,
                         const std::vector<std::string>& traces, oqa::result_t code,
                         const std::string& indexName) {
    // Read from the traces of the compile of the whole package, which the caller took before the
    // trials below add their own.
    const std::string meaning = ReadTraces(traces, code).meaning;
    const std::string suffix = " (run with -v 300 for the module's trace)";
    for (const auto& category : all) {
        fc::CategoryId id;
        category->GetId(&id);
        // Null when the model has no category with this id; the finding then names the index file
        // without a position.
        const CategoryEntry* entry =
            const_cast<PackageModel&>(model).Find(fc::FormatCategoryId(id));
        const auto rules = InclusionRules(*category);
        // The category is tried without rules first: if that passes, each rule is tried alone,
        // otherwise the fault lies in the category itself. The first part refused ends the search,
        // so at most one finding is added.
        if (OQA_SUCCEEDED(compiler.CompileAlone(*category, nullptr))) {
            for (std::size_t i = 0; i < rules.size(); ++i) {
                if (OQA_SUCCEEDED(compiler.CompileAlone(*category, rules[i].Get())))
                    continue;
                // Falls back from the rule to the category to the index. With two rules in the
                // model, i = 1 gives the second rule's place, while i = 2 gives the category's.
                const Place place = entry && i < entry->rules.size() ? entry->rules[i]
                                    : entry                          ? entry->place
                                                                     : Place{indexName, {}};
                report.Error(place.file, place.position, "Criteria", {}, {},
                             "compile refuses this rule: " + meaning + suffix);
                return;
            }
            continue;
        }
        const Place place = entry ? entry->place : Place{indexName, {}};
        if (AlreadyReported(report, place))
            return;
        report.Error(place.file, place.position, "Category", {}, {},
                     "compile refuses this category: " + meaning + suffix);
        return;
    }
    // Refused only as a whole (links between categories, say): the own pass's errors
    // explain it when there are any.
    if (report.Errors() == 0)
        report.Error(indexName, {}, {}, {}, {}, "compile refuses the package: " + meaning + suffix);
}

// Counts the inclusion rules of each category, as the summary line shows them.
std::size_t CountRules(const std::vector<oqa::Ptr<fc::ICategory>>& categories) {
    std::size_t count = 0;
    for (const auto& category : categories)
        count += InclusionRules(*category).size();
    return count;
}

}  // namespace

// Expects the own pass to be complete, since its errors decide whether a refusal is added. The
// counts are filled once the categories have been read, even if the compile then fails.
ModuleCounts CheckWithModule(Session& session, const std::filesystem::path& scratchCache,
                             const SourceFile& indexFile, const FileLookup& fileOf,
                             const PackageModel& model, Report& report) {
    ModuleCounts counts;
    // Called for its effect: traces from earlier work must not be taken for the cause of a failure
    // here.
    session.TakeErrorTraces();
    try {
        session.Package();
    } catch (const Failure&) {
        // Opening the package concerns the index file, so an error already reported there is taken
        // as the explanation. The exception is not asked for a result code, so eUnexpected stands
        // in for the fallback text.
        if (!report.HasErrorIn(indexFile.Name()))
            AddTracedFailure(report, &indexFile, indexFile.Name(), session.TakeErrorTraces(),
                             oqa::eUnexpected);
        return counts;
    }

    // Forgets the files opened so far, so that after a failure Last names one opened by
    // GetCategories, the file it stopped in.
    session.Opened().Clear();
    oqa::Ptr<oqa::IEnumerator> enumerator;
    const oqa::result_t read = session.Package().GetCategories(enumerator.Ref());
    if (OQA_FAILED(read)) {
        const std::vector<std::string> traces = session.TakeErrorTraces();
        const std::string opened = session.Opened().Last();
        const SourceFile* file = fileOf(opened);
        // A missing child is a fault of the package, found after every file was read.
        const bool linkFailure = read == oqa::eExceptionWithoutResult;
        // An error in another file does not explain a refusal: with an error in a.xml and the
        // module stopped in b.xml, b.xml gets a finding of its own. For a link failure, or a file
        // that fileOf does not know, any error will do.
        const bool explained = linkFailure
                                   ? report.Errors() > 0
                                   : (file ? report.HasErrorIn(file->Name()) : report.Errors() > 0);
        if (!explained)
            AddTracedFailure(report, linkFailure ? nullptr : file,
                             linkFailure ? indexFile.Name() : opened, traces, read);
        return counts;
    }
    const auto categories = CollectCategories(enumerator.Get());
    counts.categories = categories.size();
    counts.rules = CountRules(categories);

    Compiler compiler(session, scratchCache);
    // The package's own enumerator, as compile hands it over.
    enumerator->Reset();
    // Compiles the whole package with its links, which the trials of single categories leave out.
    // The enumerator was already used to collect the categories, hence the reset before.
    const oqa::result_t compiled = compiler.Compile(enumerator.Get());
    if (OQA_FAILED(compiled)) {
        // Taken before PlaceCompileFailure, whose trial compiles leave traces of their own.
        const std::vector<std::string> traces = session.TakeErrorTraces();
        PlaceCompileFailure(compiler, categories, model, report, traces, compiled,
                            indexFile.Name());
    }
    // Drops what the compile and the trials left, so that later users of the session do not see
    // it.
    session.TakeErrorTraces();
    return counts;
}

}  // namespace fcat::lint
