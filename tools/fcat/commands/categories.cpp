// fcat categories / localize / locales: the categories of a package and their names in
// other languages.

#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "fc/category_id_text.h"
#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/graphviz.h"
#include "fcat/table.h"

namespace fcat {
namespace {

// The flags may be given together: the callback tries dot first, then the global JSON option, then
// tree, and prints a table when none is set.
struct CategoriesOptions {
    bool tree = false;
    bool dot = false;
    std::optional<std::string> locale;
};

// Reads the whole package with links included, since the tree, the graph and the table need them.
// Without a locale the views carry the package's own texts, which PackageNames relies on.
std::vector<CategoryView> PackageCategoryViews(Session& session,
                                               const std::optional<std::string>& locale) {
    std::vector<CategoryView> views;
    const auto categories = session.PackageCategories();
    for (const auto& category : CollectCategories(categories.Get()))
        views.push_back(ViewCategory(*category, session, locale, Links::Include));
    return views;
}

// Roots are the categories without parents; a category reached again on its own path
// (a cycle) is shown once, marked.
void PrintTree(const std::vector<CategoryView>& views) {
    std::map<fc::CategoryId, const CategoryView*> byId;
    // emplace keeps the first view of an id. The map points into views, which must stay unchanged
    // while the tree prints.
    for (const auto& view : views)
        byId.emplace(view.id, &view);
    // Ids between the root and the category being printed, not every id seen so far.
    std::set<fc::CategoryId> onPath;
    // A std::function, since the lambda has to call itself through a name it can capture.
    const std::function<void(const CategoryView&, int)> print = [&](const CategoryView& view,
                                                                    int depth) {
        std::cout << std::string(depth * 2, ' ') << view.name;
        if (!view.description.empty())
            std::cout << "  - " << view.description;
        // The name is already out when the repeat is found. With R > A > B > A the output is R, A
        // indented by 2, B by 4, and A by 6 with the cycle mark. The early return must not erase
        // the id: that entry belongs to the outer call for the same category.
        if (!onPath.insert(view.id).second) {
            std::cout << "  (cycle)\n";
            return;
        }
        std::cout << '\n';
        // A child id that has no view in the package is passed over.
        for (const auto& child : view.children)
            if (const auto found = byId.find(child); found != byId.end())
                print(*found->second, depth + 1);
        // Taken off the path again, so a category with two parents is printed in full under each.
        onPath.erase(view.id);
    };
    for (const auto& view : views)
        if (view.parents.empty())
            print(view, 0);
}

// An id that no view has is shown in its text form, so a link to an unknown category stays
// visible. For two ids of which only the first is known, as Games, the result is "Games, " and
// then the second id.
std::string IdNames(const std::vector<fc::CategoryId>& ids,
                    const std::vector<CategoryView>& views) {
    std::string names;
    for (const auto& id : ids) {
        const auto found =
            std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.id == id; });
        names += (names.empty() ? "" : ", ") +
                 (found == views.end() ? fc::FormatCategoryId(id) : found->name);
    }
    return names;
}

// Parents point to their children; a category of several parents has several arrows in.
void PrintDot(const std::vector<CategoryView>& views) {
    std::cout << "digraph categories {\n  rankdir=LR;\n  node [shape=box];\n";
    // Nodes are keyed by id and only labelled by name, so two categories of the same name stay
    // apart.
    for (const auto& view : views)
        std::cout << "  " << DotText(fc::FormatCategoryId(view.id))
                  << " [label=" << DotText(view.name) << ", tooltip=" << DotText(view.description)
                  << "];\n";
    // Edges come from the children lists alone; drawing the parents lists as well would repeat a
    // link that both ends record.
    for (const auto& view : views)
        for (const auto& child : view.children)
            std::cout << "  " << DotText(fc::FormatCategoryId(view.id)) << " -> "
                      << DotText(fc::FormatCategoryId(child)) << ";\n";
    std::cout << "}\n";
}

void PrintTable(const std::vector<CategoryView>& views) {
    Table table({"ID", "NAME", "DESCRIPTION", "CHILDREN", "PARENTS"});
    for (const auto& view : views)
        table.AddRow({fc::FormatCategoryId(view.id), view.name, view.description,
                      IdNames(view.children, views), IdNames(view.parents, views)});
    table.Print(std::cout);
}

// The name and description the package itself gives a category.
std::optional<std::pair<std::string, std::string>> PackageNames(Session& session,
                                                                const fc::CategoryId& id) {
    // Builds the views of the whole package and takes the first with this id; nullopt tells the
    // caller that the package has no such category.
    for (const auto& view : PackageCategoryViews(session, std::nullopt))
        if (view.id == id)
            return std::pair{view.name, view.description};
    return std::nullopt;
}

}  // namespace

void AddCategoriesCommand(CLI::App& app, CommandContext& context) {
    // Held by the callback, which runs when the command line is parsed, after this function has
    // returned.
    auto options = std::make_shared<CategoriesOptions>();
    CLI::App* command = app.add_subcommand(
        "categories", "List every category of the package with its children and parents.");
    command->footer(
        "Example: fcat categories --tree --locale de-DE\n         fcat categories --dot | dot "
        "-Tsvg "
        "> categories.svg");
    command->add_flag("--tree", options->tree, "Show the hierarchy as an indented tree");
    command->add_flag("--dot", options->dot, "Write the hierarchy as a Graphviz graph");
    command->add_option("--locale", options->locale, "Localized names, e.g. fr-FR");
    command->callback([&context, options] {
        const auto views = PackageCategoryViews(context.GetSession(), options->locale);
        if (options->dot) {
            PrintDot(views);
        } else if (context.options.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& view : views)
                list.push_back(ToJson(view, Links::Include));
            std::cout << list.dump(2) << '\n';
        } else if (options->tree) {
            PrintTree(views);
        } else {
            PrintTable(views);
        }
    });
}

void AddLocalizeCommand(CLI::App& app, CommandContext& context) {
    auto id = std::make_shared<std::string>();
    auto locale = std::make_shared<std::string>();
    CLI::App* command =
        app.add_subcommand("localize", "Print the localized name and description of a category.");
    command->footer("Example: fcat localize 0b518ee5-6a21-5afd-9b90-b63ffea36958 --locale de-DE");
    command->add_option("id", *id, "Category id (36 characters)")->required();
    command->add_option("--locale", *locale, "Locale, e.g. de-DE")->required();
    command->callback([&context, id, locale] {
        // Checked before GetSession, so a mistyped id fails before this command asks for a
        // session.
        const auto categoryId = fc::TryParseCategoryId(*id);
        if (!categoryId)
            throw Failure("not a category id: \"" + *id + "\"");
        Session& session = context.GetSession();
        std::optional<std::pair<std::string, std::string>> names;
        // Tried in order: the localized texts, then the package's own, then nothing. The warning
        // goes to standard error, so standard output holds just the names or the JSON.
        if (const auto localized = session.Localize(*locale, *categoryId)) {
            names = {Utf8(localized->first), Utf8(localized->second)};
        } else if (const auto own = PackageNames(session, *categoryId)) {
            if (!session.LocaleIsMissing(*locale))
                std::cerr << "fcat: warning: no '" << *locale << "' name for " << *id
                          << "; the package's own name follows\n";
            names = own;
        }
        // An unknown category is not a Failure: the status is 1, and with JSON output the value is
        // null, so a script still reads a valid document.
        if (!names) {
            std::cerr << "fcat: the package has no category " << *id << '\n';
            context.exitCode = kExitNoMatch;
        }
        if (context.options.json) {
            std::cout << (names ? nlohmann::json{{"id", fc::FormatCategoryId(*categoryId)},
                                                 {"locale", *locale},
                                                 {"name", names->first},
                                                 {"description", names->second}}
                                : nlohmann::json(nullptr))
                             .dump(2)
                      << '\n';
        } else if (names) {
            std::cout << names->first << '\n' << names->second << '\n';
        }
    });
}

void AddLocalesCommand(CLI::App& app, CommandContext& context) {
    auto file = std::make_shared<std::string>();
    CLI::App* command =
        app.add_subcommand("locales", "List the locales of a version locales file.");
    command->footer(
        "Example: fcat locales examples/packages/linux/localization/version_locales.xml");
    command->add_option("file", *file, "Version locales file (.xml or .xms)")
        ->required()
        ->check(CLI::ExistingFile);
    command->callback([&context, file] {
        const auto locales = context.GetSession().VersionLocales(*file);
        // The span does not own its strings, so locales is held until the loop below is done.
        std::span<const std::u16string> list;
        CheckModule(locales->GetVersionLocales(&list), "cannot read the version locales");
        // An empty list is refused instead of printing nothing with status 0, as it hints at a
        // file of another kind.
        if (list.empty())
            throw Failure(*file + " holds no version locales (is it a version locales file?)");
        // Text lines are printed as the loop runs; the JSON array needs all the locales and is
        // printed after it.
        nlohmann::json json = nlohmann::json::array();
        for (const auto& locale : list) {
            json.push_back(Utf8(locale));
            if (!context.options.json)
                std::cout << Utf8(locale) << '\n';
        }
        if (context.options.json)
            std::cout << json.dump(2) << '\n';
    });
}

}  // namespace fcat
