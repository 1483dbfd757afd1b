// fcat explain: which rule gave each matching category its weight, and why.

#include <iostream>
#include <optional>
#include <string>

#include "fc/category_id_text.h"
#include "fcat/commands/command_context.h"
#include "fcat/explanation_view.h"
#include "fcat/failure.h"
#include "fcat/match_description.h"

namespace fcat {
namespace {

// Registers a subcommand that describes one file, has the categorizer explain the outcome, and
// prints that as JSON or as text. The option values live in a shared struct that the callback
// keeps alive, because CLI11 holds references into it until parsing. The explanation passes
// through up to two optional steps in a fixed order: it is cut down to one category, then what is
// left gets localized names in place. The exit status is taken from the matches that remain after
// the cut.
struct ExplainOptions {
    DescriptionOptions description;
    std::optional<std::string> category;
    bool misses = false;
    std::optional<std::string> locale;
};

// Names and descriptions from the locale's localization, where it has the category.
void Localize(fc::Explanation& explanation, Session& session, const std::string& locale) {
    // Pointers let both lists be edited in place. A category without a localization keeps the name
    // and description it came with.
    for (auto* list : {&explanation.categories, &explanation.misses}) {
        for (fc::ExplainedCategory& category : *list) {
            if (auto localized = session.Localize(locale, category.id)) {
                category.name = std::move(localized->first);
                category.description = std::move(localized->second);
            }
        }
    }
}

// Keeps only the category asked about, matched or not.
fc::Explanation OnlyCategory(fc::Explanation explanation, const fc::CategoryId& id) {
    const auto keep = [&](std::vector<fc::ExplainedCategory>& list) {
        std::erase_if(list, [&](const fc::ExplainedCategory& c) { return c.id != id; });
    };
    keep(explanation.categories);
    keep(explanation.misses);
    // Both lists empty proves the id absent only if the explanation was made with misses included,
    // which the command's callback sees to.
    if (explanation.categories.empty() && explanation.misses.empty())
        throw Failure("the package has no category " + fc::FormatCategoryId(id));
    return explanation;
}

}  // namespace

void AddExplainCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ExplainOptions>();
    CLI::App* command = app.add_subcommand(
        "explain",
        "Describe a file and show, for each matching category, the rule that gave its weight "
        "and the tests that decided it.");
    command->footer(
        "Example: fcat explain --file /usr/bin/gcc-12\n"
        "         fcat explain --name ssh --misses\n"
        "         fcat explain --file /usr/bin/bash --category "
        "0b518ee5-6a21-5afd-9b90-b63ffea36958 --json");
    AddDescriptionOptions(*command, options->description);
    command->add_option("--category", options->category,
                        "Explain only this category (36-character id), matched or not");
    command->add_flag("--misses", options->misses,
                      "Also show the categories that did not match, with the first failed test "
                      "of each rule");
    command->add_option("--locale", options->locale, "Localized names, e.g. de-DE");
    command->callback([&context, options] {
        // Parsed before the session is fetched, so a malformed id is reported without that work.
        std::optional<fc::CategoryId> only;
        if (options->category) {
            only = fc::TryParseCategoryId(*options->category);
            if (!only)
                throw Failure("not a category id: \"" + *options->category + "\"");
        }
        Session& session = context.GetSession();
        const auto categorizer = session.Categorizer();
        const fc::FileInfo5 info = DescribeForMatch(session, options->description);
        // The category asked about may be one that did not match, so --category turns misses on
        // even without --misses. Otherwise OnlyCategory would find both lists empty and report the
        // category as absent from the package.
        fc::Explanation explanation =
            Explain(*categorizer, info, {.misses = options->misses || only});
        if (only)
            explanation = OnlyCategory(std::move(explanation), *only);
        // Done after the cut, so only categories that are still in the explanation are looked up.
        if (options->locale)
            Localize(explanation, session, *options->locale);
        if (context.options.json)
            std::cout << ToJson(explanation).dump(2) << '\n';
        else
            PrintExplanation(std::cout, explanation);
        // Misses do not count here: --category with an id that exists but did not match prints its
        // explanation and still exits with kExitNoMatch.
        context.exitCode = explanation.categories.empty() ? kExitNoMatch : kExitSuccess;
    });
}

}  // namespace fcat
