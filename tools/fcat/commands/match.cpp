// fcat match: describe a file and print its categories in the module's order.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/description.h"
#include "fcat/failure.h"
#include "fcat/matching.h"
#include "fcat/option_values.h"
#include "fcat/table.h"

namespace fcat {
namespace {

struct MatchOptions {
    DescriptionOptions description;
    bool best = false;
    int interfaceVersion = 5;
    bool jsonl = false;
    std::optional<std::string> locale;
};

nlohmann::json MatchJson(const std::vector<CategoryView>& views) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& view : views)
        list.push_back(ToJson(view));
    return {{"matched", !views.empty()}, {"categories", list}};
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

std::vector<CategoryView> Match(Matcher& matcher, Session& session, const MatchOptions& options,
                                const DescriptionOptions& description) {
    std::optional<fc::host::FileFacts> facts;
    if (description.file)
        facts = session.Describe(*description.file);
    const fc::FileInfo5 info = BuildDescription(description, facts ? &*facts : nullptr);
    std::vector<CategoryView> views;
    for (const auto& category : matcher.Match(info, options.best, options.interfaceVersion))
        views.push_back(ViewCategory(*category, session, options.locale));
    return views;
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
            const auto description = DescriptionOptions::FromJson(nlohmann::json::parse(line));
            std::cout << MatchJson(Match(matcher, session, options, description)).dump() << '\n';
        } catch (const std::exception& e) {
            std::cout << nlohmann::json{{"error", "line " + std::to_string(number) + ": " +
                                                      DescribeFailure(e)}}
                             .dump()
                      << '\n';
            session.TakeErrorTraces();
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
    command
        ->add_option("--interface", options->interfaceVersion,
                     "IFileCategorizer version to call, 1..5 (and so the FileInfo version)")
        ->check(WholeNumberIn(1, 5));
    command->add_flag(
        "--jsonl", options->jsonl,
        "Read one JSON description per line from stdin, write one JSON result per line");
    command->add_option("--locale", options->locale, "Localized names, e.g. de-DE");
    command->callback([&context, options] {
        Session& session = context.GetSession();
        Matcher matcher(session.Categorizer());
        if (options->jsonl) {
            context.exitCode = RunBatch(matcher, session, *options);
            return;
        }
        const auto views = Match(matcher, session, *options, options->description);
        if (context.options.json) {
            std::cout << MatchJson(views).dump(2) << '\n';
        } else {
            PrintMatches(views);
        }
        context.exitCode = views.empty() ? kExitNoMatch : kExitSuccess;
    });
}

}  // namespace fcat
