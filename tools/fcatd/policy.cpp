/*
 * Turns TOML text into a checked policy, ties its rules to the ids of a package's categories and
 * picks the verdict for a set of matched ids. Parsing walks the top-level keys and hands their
 * values to a shared reader, which checks type and range and words the error with file, line and
 * key. Resolution happens later, when the category list is known, so a rule carries its line
 * number for messages raised then. The order of the rules is kept from the text to the verdict,
 * because it decides which rule wins.
 */
#include "fcatd/policy.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

#include "fc/category_id_text.h"

namespace fcatd {
namespace {

// Holds the file path by reference, so that path must outlive the reader.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : m_file(file) {}

    [[noreturn]] void Fail(const toml::node& node, std::string_view key,
                           const std::string& what) const {
        Fail(node.source().begin.line, key, what);
    }
    [[noreturn]] void Fail(std::size_t line, std::string_view key, const std::string& what) const {
        std::ostringstream message;
        message << m_file.string();
        if (line > 0)
            message << ':' << line;
        message << ": key '" << key << "': " << what;
        throw PolicyError(message.str());
    }

    std::string Text(const toml::node& node, std::string_view key) const {
        // The exact form does no conversion, so a number where a string belongs is an error; the
        // integer and boolean readers work alike.
        const auto value = node.value_exact<std::string>();
        if (!value)
            Fail(node, key, "expected a string");
        return *value;
    }

    std::filesystem::path Path(const toml::node& node, std::string_view key) const {
        const std::string text = Text(node, key);
        if (text.empty())
            Fail(node, key, "expected a path, got an empty string");
        const std::filesystem::path path(text);
        // Dots are folded by text alone, without looking at the disk or at links: in
        // /etc/fcat/p.toml, "../i.xml" becomes /etc/i.xml.
        return path.is_absolute() ? path.lexically_normal()
                                  : (m_file.parent_path() / path).lexically_normal();
    }

    template <class T>
    T Choice(const toml::node& node, std::string_view key,
             const std::vector<std::pair<std::string_view, T>>& choices) const {
        const std::string text = Text(node, key);
        std::string expected;
        for (const auto& [name, value] : choices) {
            if (text == name)
                return value;
            expected += (expected.empty() ? "\"" : " or \"") + std::string(name) + "\"";
        }
        Fail(node, key, "expected " + expected + ", got \"" + text + "\"");
    }

    std::int64_t Integer(const toml::node& node, std::string_view key, std::int64_t low,
                         std::int64_t high) const {
        const auto value = node.value_exact<std::int64_t>();
        if (!value)
            Fail(node, key, "expected an integer");
        // Both ends are allowed. Checking in 64 bits here is what lets callers narrow the result
        // to smaller types without changing its value.
        if (*value < low || *value > high)
            Fail(node, key,
                 "expected " + std::to_string(low) + ".." + std::to_string(high) + ", got " +
                     std::to_string(*value));
        return *value;
    }

    bool Boolean(const toml::node& node, std::string_view key) const {
        const auto value = node.value_exact<bool>();
        if (!value)
            Fail(node, key, "expected true or false");
        return *value;
    }

    std::vector<std::string> Texts(const toml::node& node, std::string_view key) const {
        const toml::array* array = node.as_array();
        if (!array)
            Fail(node, key, "expected an array of strings");
        std::vector<std::string> texts;
        for (const toml::node& element : *array)
            texts.push_back(Text(element, key));
        // An empty array is refused here, which lets the callers take an empty list to mean that
        // the key was absent.
        if (texts.empty())
            Fail(node, key, "expected at least one entry");
        return texts;
    }

private:
    const std::filesystem::path& m_file;
};

const std::vector<std::pair<std::string_view, Action>> kActions = {{"allow", Action::Allow},
                                                                   {"deny", Action::Deny}};

PolicyRule ReadRule(const Reader& reader, const toml::table& table) {
    PolicyRule rule;
    rule.line = table.source().begin.line;
    // Needed because the rule's action starts as deny and so cannot show by itself whether the key
    // was present.
    bool hasAction = false;
    for (const auto& [key, node] : table) {
        const std::string name = "rule." + std::string(key.str());
        if (key == "action") {
            rule.action = reader.Choice(node, name, kActions);
            hasAction = true;
        } else if (key == "categories") {
            rule.categories = reader.Texts(node, name);
        } else {
            reader.Fail(node, name, "unknown key");
        }
    }
    if (!hasAction)
        reader.Fail(rule.line, "rule.action", "missing");
    if (rule.categories.empty())
        reader.Fail(rule.line, "rule.categories", "missing");
    return rule;
}

void ReadRules(const Reader& reader, const toml::node& node, Policy& policy) {
    const toml::array* array = node.as_array();
    // The array is checked as a whole first, so that as_table() below yields a table for every
    // element.
    if (!array || !array->is_array_of_tables())
        reader.Fail(node, "rule", "expected [[rule]] tables");
    for (const toml::node& element : *array)
        policy.rules.push_back(ReadRule(reader, *element.as_table()));
}

// Each branch sets its own field, so the order of the keys does not matter. An unknown key is an
// error, or a misspelt one would quietly leave a default in force.
void ReadKey(const Reader& reader, std::string_view key, const toml::node& node, Policy& policy) {
    if (key == "package") {
        policy.package = reader.Path(node, key);
    } else if (key == "cache") {
        policy.cache = reader.Path(node, key);
    } else if (key == "mode") {
        policy.mode =
            reader.Choice<Mode>(node, key, {{"enforce", Mode::Enforce}, {"audit", Mode::Audit}});
    } else if (key == "default") {
        policy.defaultAction = reader.Choice(node, key, kActions);
    } else if (key == "fail") {
        policy.failAction = reader.Choice(node, key, kActions);
    } else if (key == "watch") {
        policy.watch.clear();
        for (const std::string& text : reader.Texts(node, key)) {
            const std::filesystem::path path(text);
            // Unlike the package, cache and socket paths, a mount point is not completed from the
            // policy's directory.
            if (!path.is_absolute())
                reader.Fail(node, key, "expected absolute mount points, got \"" + text + "\"");
            policy.watch.push_back(path.lexically_normal());
        }
    } else if (key == "libraries") {
        policy.libraries = reader.Boolean(node, key);
    } else if (key == "deadline_ms") {
        policy.deadline = std::chrono::milliseconds(reader.Integer(node, key, 1, 600'000));
    } else if (key == "workers") {
        policy.workers = static_cast<unsigned>(reader.Integer(node, key, 1, 256));
    } else if (key == "queue") {
        policy.queue = static_cast<std::size_t>(reader.Integer(node, key, 1, 1 << 20));
    } else if (key == "socket") {
        policy.socket = reader.Path(node, key);
    } else if (key == "rule") {
        ReadRules(reader, node, policy);
    } else {
        reader.Fail(node, key, "unknown key");
    }
}

}  // namespace

std::string_view ActionName(Action action) noexcept {
    return action == Action::Allow ? "allow" : "deny";
}

std::string_view ModeName(Mode mode) noexcept {
    return mode == Mode::Enforce ? "enforce" : "audit";
}

Policy ParsePolicy(std::string_view text, const std::filesystem::path& file) {
    // Made absolute before anything uses it, so that relative paths inside the policy do not
    // depend on the working directory later on.
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    toml::table table;
    try {
        table = toml::parse(text, absolute.string());
    } catch (const toml::parse_error& e) {
        std::ostringstream message;
        message << absolute.string() << ':' << e.source().begin.line << ": " << e.description();
        throw PolicyError(message.str());
    }
    const Reader reader(absolute);
    Policy policy;
    policy.file = absolute;
    for (const auto& [key, node] : table)
        ReadKey(reader, key.str(), node, policy);
    // Package and watch have no default. An empty value has been refused already, so empty here
    // means the key was not given.
    if (policy.package.empty())
        reader.Fail(0, "package", "missing");
    if (policy.watch.empty())
        reader.Fail(0, "watch", "missing");
    return policy;
}

Policy ReadPolicy(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw PolicyError(file.string() + ": cannot read the policy file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePolicy(text.str(), file);
}

ResolvedPolicy::ResolvedPolicy(Policy policy, const std::vector<KnownCategory>& categories)
    : m_policy(std::move(policy)) {
    // Names may repeat within a package, so each keeps its list of ids; a repeated name is an
    // error only if a rule uses it.
    std::unordered_map<std::string, std::vector<fc::CategoryId>> byName;
    for (const KnownCategory& category : categories) {
        m_names.emplace(category.id, category.name);
        byName[category.name].push_back(category.id);
    }
    const Reader reader(m_policy.file);
    for (const PolicyRule& rule : m_policy.rules) {
        ResolvedRule resolved{rule.action, {}};
        for (const std::string& text : rule.categories) {
            // The id form is tried first, so a text that parses as an id is not looked up as a
            // name, even if a category bears that name.
            if (const auto id = fc::TryParseCategoryId(text)) {
                if (!m_names.contains(*id))
                    reader.Fail(rule.line, "rule.categories",
                                "no category " + text + " in " + m_policy.package.string());
                resolved.categories.push_back(*id);
                continue;
            }
            const auto found = byName.find(text);
            if (found == byName.end())
                reader.Fail(rule.line, "rule.categories",
                            "no category named \"" + text + "\" in " + m_policy.package.string());
            if (found->second.size() > 1)
                reader.Fail(rule.line, "rule.categories",
                            "\"" + text + "\" names " + std::to_string(found->second.size()) +
                                " categories; use an id");
            resolved.categories.push_back(found->second.front());
        }
        // One entry per policy rule in the same order, so the index in a verdict fits both lists.
        m_rules.push_back(std::move(resolved));
    }
}

std::string ResolvedPolicy::NameOf(const fc::CategoryId& id) const {
    const auto found = m_names.find(id);
    return found == m_names.end() ? std::string() : found->second;
}

Verdict ResolvedPolicy::Decide(const std::vector<fc::CategoryId>& matched) const {
    // Rules form the outer loop, so their order outweighs that of the matches: with matches A, B
    // and the rules deny B, allow A, the result is deny by rule 0. An empty match list falls
    // through to the default.
    for (std::size_t index = 0; index < m_rules.size(); ++index) {
        const auto& ids = m_rules[index].categories;
        const bool named = std::any_of(matched.begin(), matched.end(), [&](const auto& id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        });
        if (named)
            return {m_rules[index].action, index};
    }
    return {m_policy.defaultAction, std::nullopt};
}

}  // namespace fcatd
