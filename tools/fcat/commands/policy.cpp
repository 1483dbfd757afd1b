// fcat policy check: read an fcatd policy, resolve its rules against its package and show
// them as the agent will apply them.

#include <iostream>

#include "fc/category_id_text.h"
#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/table.h"
#include "fcatd/fanotify_group.h"
#include "fcatd/policy.h"

namespace fcat {
namespace {

// Registers the "policy check" subcommand, whose callback runs every step in order. It parses the
// policy file, opens a session on the package that the policy names, and resolves the rules
// against the ids and names collected from that package. The result becomes one JSON value, which
// is either dumped as it is or read back by PrintPolicy for the text form. A PolicyError while
// reading or resolving ends the command as a Failure, while one from the mount point check is only
// a warning.
std::vector<fcatd::KnownCategory> PackageCategories(Session& session) {
    std::vector<fcatd::KnownCategory> known;
    const auto categories = session.PackageCategories();
    for (const auto& category : CollectCategories(categories.Get())) {
        const CategoryView view = ViewCategory(*category, session, std::nullopt);
        known.push_back({view.id, view.name});
    }
    return known;
}

// Feeds both output forms, so PrintPolicy depends on the key names and value types chosen here.
nlohmann::json PolicyJson(const fcatd::ResolvedPolicy& resolved) {
    const fcatd::Policy& policy = resolved.Source();
    nlohmann::json watch = nlohmann::json::array();
    for (const auto& mount : policy.watch)
        watch.push_back(mount.string());
    nlohmann::json rules = nlohmann::json::array();
    // The index i reads both the resolved rules and the rules of the source policy, so the two
    // lists must have the same length and order. Rule numbers start at 1: i = 0 is shown as rule
    // 1, with the line it has in the policy file.
    for (std::size_t i = 0; i < resolved.Rules().size(); ++i) {
        nlohmann::json categories = nlohmann::json::array();
        for (const auto& id : resolved.Rules()[i].categories)
            categories.push_back({{"id", fc::FormatCategoryId(id)}, {"name", resolved.NameOf(id)}});
        rules.push_back({{"number", i + 1},
                         {"line", policy.rules[i].line},
                         {"action", fcatd::ActionName(resolved.Rules()[i].action)},
                         {"categories", categories}});
    }
    return {{"policy", policy.file.string()},
            {"package", policy.package.string()},
            {"cache", policy.cache.string()},
            {"mode", fcatd::ModeName(policy.mode)},
            {"default", fcatd::ActionName(policy.defaultAction)},
            {"fail", fcatd::ActionName(policy.failAction)},
            {"watch", watch},
            {"libraries", policy.libraries},
            {"deadline_ms", policy.deadline.count()},
            {"workers", policy.workers},
            {"queue", policy.queue},
            {"socket", policy.socket.string()},
            {"rules", rules}};
}

void PrintPolicy(const nlohmann::json& policy) {
    // Each key listed here must be present in PolicyJson as a string, since get<std::string>
    // throws on another type.
    for (const char* key : {"policy", "package", "mode", "default", "fail"})
        std::cout << key << ": " << policy[key].get<std::string>() << '\n';
    std::cout << "watch:";
    for (const auto& mount : policy["watch"])
        std::cout << ' ' << mount.get<std::string>();
    std::cout << "\n\n";
    Table table({"#", "LINE", "ACTION", "CATEGORY", "NAME"});
    // A rule gives one row per category, so a rule with two categories fills two rows with the
    // same number and line.
    for (const auto& rule : policy["rules"])
        for (const auto& category : rule["categories"])
            table.AddRow({std::to_string(rule["number"].get<std::size_t>()),
                          std::to_string(rule["line"].get<std::size_t>()),
                          rule["action"].get<std::string>(), category["id"].get<std::string>(),
                          category["name"].get<std::string>()});
    if (table.Empty())
        std::cout << "No rules: every file gets the default.\n";
    else
        table.Print(std::cout);
}

}  // namespace

void AddPolicyCommands(CLI::App& app, CommandContext& context) {
    CLI::App* policy = app.add_subcommand("policy", "Work with fcatd policies.");
    policy->require_subcommand(1);
    // The callback runs after this function has returned, so its copy of the shared pointer keeps
    // alive the string that CLI11 fills.
    auto file = std::make_shared<std::string>();
    CLI::App* check = policy->add_subcommand(
        "check", "Validate an fcatd policy against its package and print the rules resolved.");
    check->add_option("FILE", *file, "Policy file (TOML)")->required();
    check->footer("Example: fcat policy check /etc/fcat/fcatd.toml");
    check->callback([&context, file] {
        fcatd::Policy policy;
        try {
            policy = fcatd::ReadPolicy(*file);
        } catch (const fcatd::PolicyError& e) {
            throw Failure(e.what());
        }
        // Works on a copy, so the policy's package replaces the one in the global options for this
        // session only.
        GlobalOptions options = context.options;
        options.package = policy.package.string();
        Session session(options);
        // Optional, so that construction can sit inside the try block while the value is still
        // usable after it.
        std::optional<fcatd::ResolvedPolicy> resolved;
        try {
            resolved.emplace(policy, PackageCategories(session));
        } catch (const fcatd::PolicyError& e) {
            throw Failure(e.what());
        }
        // This failure does not stop the command: the warning goes to stderr, and stdout still
        // gets the resolved rules.
        try {
            fcatd::CheckMountPoints(policy.watch);
        } catch (const fcatd::PolicyError& e) {
            std::cerr << "fcat: warning: " << e.what() << " (here)\n";
        }
        const nlohmann::json json = PolicyJson(*resolved);
        if (context.options.json)
            std::cout << json.dump(2) << '\n';
        else
            PrintPolicy(json);
    });
}

}  // namespace fcat
