#pragma once
// fcatd's policy: a TOML file naming the package, the cache, the mode, the default and
// fail decisions, the mounts to watch and ordered allow/deny rules over category ids.
//
// Reading is in two steps. ReadPolicy checks the file itself: every key known, every value
// of the right type and range, relative paths taken from the policy's directory. Resolve
// then ties the rules to a package's categories: an id must name one of them, a name must
// name exactly one. Both throw PolicyError with a message that names the file, line and key.
//
// Deciding is pure: the first rule, top down, that names one of the file's matched
// categories decides; when none does, the default does.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fc/category.h"

namespace fcatd {

enum class Action { Allow, Deny };
enum class Mode { Enforce, Audit };

std::string_view ActionName(Action action) noexcept;  // "allow", "deny"
std::string_view ModeName(Mode mode) noexcept;        // "enforce", "audit"

class PolicyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PolicyRule {
    Action action = Action::Deny;
    std::vector<std::string> categories;  // as written: ids or names
    std::size_t line = 0;                 // of the rule's table in the file
};

struct Policy {
    std::filesystem::path file;
    std::filesystem::path package;
    std::filesystem::path cache = "/var/cache/fcat/fcatd.cache";
    Mode mode = Mode::Audit;
    Action defaultAction = Action::Allow;
    Action failAction = Action::Allow;  // for a full queue, a missed deadline, an error
    std::vector<std::filesystem::path> watch;
    bool libraries = false;  // also decide about opens of ELF shared objects
    std::chrono::milliseconds deadline{2000};
    unsigned workers = 4;
    std::size_t queue = 4096;
    std::filesystem::path socket = "/run/fcatd.sock";
    std::vector<PolicyRule> rules;
};

// Throws PolicyError.
Policy ReadPolicy(const std::filesystem::path& file);
// `file` names the source in messages and anchors relative paths.
Policy ParsePolicy(std::string_view text, const std::filesystem::path& file);

struct KnownCategory {
    fc::CategoryId id;
    std::string name;
};

struct ResolvedRule {
    Action action = Action::Deny;
    std::vector<fc::CategoryId> categories;
};

// Which rule decided (an index into the rules, or none for the default) and how.
struct Verdict {
    Action action = Action::Allow;
    std::optional<std::size_t> rule;
};

class ResolvedPolicy {
public:
    // Throws PolicyError for an unknown id, an unknown or ambiguous name.
    ResolvedPolicy(Policy policy, const std::vector<KnownCategory>& categories);

    const Policy& Source() const noexcept { return m_policy; }
    const std::vector<ResolvedRule>& Rules() const noexcept { return m_rules; }
    // The package's name of a category; empty when unknown.
    std::string NameOf(const fc::CategoryId& id) const;

    Verdict Decide(const std::vector<fc::CategoryId>& matched) const;

private:
    Policy m_policy;
    std::vector<ResolvedRule> m_rules;
    std::unordered_map<fc::CategoryId, std::string> m_names;
};

}  // namespace fcatd
