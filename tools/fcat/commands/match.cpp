// fcat match: describe a file and print its categories in the module's order.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/description.h"
#include "fcat/explanation_view.h"
#include "fcat/failure.h"
#include "fcat/match_description.h"
#include "fcat/matching.h"
#include "fcat/option_values.h"
#include "fcat/table.h"

namespace fcat {
namespace {

// Matches file descriptions against the categorizer, either one built from the command line or one
// per line of stdin. Both ways go through the same matching step, which collects category views
// and, on request, an explanation made from the same description. JSON output joins the two by
// category id, while text output prints the table first and the rule summaries below it. One
// Matcher serves the whole run, so a batch does not set it up again for each line.
struct MatchOptions {
    DescriptionOptions description;
    bool best = false;
    int interfaceVersion = 5;
    bool jsonl = false;
    bool explain = false;
    std::optional<std::string> locale;
};

// The description as IFileCategorizer<version> sees it: the members that FileInfo<version>
// lacks at their "not known" values, so that the explanation sees what the match saw.
fc::FileInfo5 AsVersion(const fc::FileInfo5& file, int version) {
    // Each assignment below copies only the base part of cut that its cast names. For version 3
    // the FileInfo, FileInfo2 and FileInfo3 parts are filled, and what FileInfo4 and FileInfo5 add
    // keeps its default values.
    fc::FileInfo5 cut;
    static_cast<fc::FileInfo&>(cut) = file;
    if (version >= 2)
        static_cast<fc::FileInfo2&>(cut) = file;
    if (version >= 3)
        static_cast<fc::FileInfo3&>(cut) = file;
    if (version >= 4)
        static_cast<fc::FileInfo4&>(cut) = file;
    // No cast here: version 5 takes the whole object.
    if (version >= 5)
        cut = file;
    return cut;
}

// The views keep the order in which the matcher returned the categories. An empty views list means
// that nothing matched and is not an error.
struct MatchResult {
    std::vector<CategoryView> views;
    std::optional<fc::Explanation> explanation;  // with --explain
};

// With an explanation, every category also carries "weight" and the deciding "rule".
nlohmann::json MatchJson(const MatchResult& result) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& view : result.views) {
        nlohmann::json json = ToJson(view);
        if (result.explanation)
            AddDecidingRule(json, *result.explanation, view.id);
        list.push_back(std::move(json));
    }
    return {{"matched", !result.views.empty()}, {"categories", list}};
}

void PrintMatches(const std::vector<CategoryView>& views) {
    if (views.empty()) {
        std::cout << "No category matched.\n";
        return;
    }
    Table table({"ID", "NAME", "DESCRIPTION"});
    for (const auto& view : views)
        table.AddRow({fc::FormatCategoryId(view.id), view.name, view.description});
    table.Print(std::cout);
}

// The description is a parameter of its own because a batch passes a new one for each line, while
// a single run passes the one in options. The other settings in options apply to both.
MatchResult Match(Matcher& matcher, Session& session, const MatchOptions& options,
                  const DescriptionOptions& description) {
    const fc::FileInfo5 info = DescribeForMatch(session, description);
    MatchResult result;
    for (const auto& category :
         matcher.Match(info, {.bestOnly = options.best, .version = options.interfaceVersion}))
        result.views.push_back(ViewCategory(*category, session, options.locale));
    // Explain is given the full FileInfo5 type, so the description is first cut to the chosen
    // interface version. Without that, a rule could appear to match on a field that the match
    // itself never received.
    if (options.explain)
        result.explanation =
            Explain(matcher.Categorizer(), AsVersion(info, options.interfaceVersion), {});
    return result;
}

// One JSON description per line of stdin, one JSON result per line of stdout. A line
// that fails gives {"error": ...} and the batch goes on.
int RunBatch(Matcher& matcher, Session& session, const MatchOptions& options) {
    int status = kExitSuccess;
    std::string line;
    for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        try {
            // The result is complete before anything is written, so a failure in matching leaves
            // no half line on stdout. A parse error from nlohmann::json is a std::exception too
            // and becomes an error line. Calling dump without an indent keeps each result on one
            // line.
            const auto description = DescriptionOptions::FromJson(nlohmann::json::parse(line));
            std::cout << MatchJson(Match(matcher, session, options, description)).dump() << '\n';
        } catch (const std::exception& e) {
            std::cout << nlohmann::json{{"error", "line " + std::to_string(number) + ": " +
                                                      DescribeFailure(e)}}
                             .dump()
                      << '\n';
            // The traces are taken and dropped, as the error for this line has already been
            // written.
            session.TakeErrorTraces();
            // Stays set for the rest of the batch. A line that matches no category is not a
            // failure: it gives "matched": false and leaves the status alone.
            status = kExitError;
        }
    }
    // A read error ends the loop as the end of input does; only the stream state tells.
    if (std::cin.bad() || std::ferror(stdin))
        throw Failure("cannot read the descriptions from stdin: the input stopped early");
    return status;
}

}  // namespace

void AddMatchCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<MatchOptions>();
    CLI::App* command = app.add_subcommand(
        "match", "Describe a file and print its matching categories, best first.");
    command->footer(
        "Example: fcat match --name bash --path /usr/bin/bash --package-name bash\n         fcat "
        "match --file /usr/bin/gcc-12 --best --json\n         echo "
        "'{\"name\":\"ssh\",\"signature-flags\":1}' | fcat match --jsonl");
    AddDescriptionOptions(*command, options->description);
    command->add_flag("--best", options->best, "Only the best category");
    // AsVersion and the matcher receive this number as it is, so the range is enforced here, at
    // parsing.
    command
        ->add_option("--interface", options->interfaceVersion,
                     "IFileCategorizer version to call, 1..5 (and so the FileInfo version)")
        ->check(WholeNumberIn(1, 5));
    command->add_flag(
        "--jsonl", options->jsonl,
        "Read one JSON description per line from stdin, write one JSON result per line");
    command->add_option("--locale", options->locale, "Localized names, e.g. de-DE");
    command->add_flag("--explain", options->explain,
                      "Also name the rule that matched each category (see fcat explain)");
    command->callback([&context, options] {
        Session& session = context.GetSession();
        Matcher matcher(session.Categorizer());
        // In a batch the description options from the command line are not used, and the results
        // are compact JSON with or without --json.
        if (options->jsonl) {
            context.exitCode = RunBatch(matcher, session, *options);
            return;
        }
        const MatchResult result = Match(matcher, session, *options, options->description);
        if (context.options.json) {
            std::cout << MatchJson(result).dump(2) << '\n';
        } else {
            PrintMatches(result.views);
            // Both branches yield a vector by value, which the loop keeps alive; without --explain
            // it is empty and nothing is printed. Calling front() requires every explained
            // category to have at least one rule.
            for (const auto& explained : result.explanation ? result.explanation->categories
                                                            : std::vector<fc::ExplainedCategory>{})
                std::cout << "  " << Utf8(explained.name) << ": "
                          << RuleSummary(explained.rules.front()) << '\n';
        }
        context.exitCode = result.views.empty() ? kExitNoMatch : kExitSuccess;
    });
}

}  // namespace fcat
