// The policy file: what is accepted, what is refused with a message naming the key, and
// how rules decide.

#include <gtest/gtest.h>

#include "fc/category_id_text.h"
#include "fcatd/policy.h"

namespace fc::testing {
namespace {

using namespace fcatd;  // the code under test

// Checks the agent's policy in two stages. ParsePolicy turns TOML text into a Policy whose rules
// still hold categories as written; ResolvedPolicy then binds those texts to ids from a list of
// known categories, and its Decide turns the categories matched by a file into a verdict. The text
// is passed in memory, while kFile gives the directory that relative paths start from and the name
// that errors carry. Either stage refuses bad input by throwing PolicyError, and the tests look
// for a part of its message.
const std::filesystem::path kFile = "/etc/fcat/fcatd.toml";
// The parse results are dereferenced without a check, so these literals must stay well-formed ids.
const fc::CategoryId kTools = *fc::TryParseCategoryId("11111111-1111-1111-1111-111111111111");
const fc::CategoryId kShells = *fc::TryParseCategoryId("22222222-2222-2222-2222-222222222222");
const fc::CategoryId kOther = *fc::TryParseCategoryId("33333333-3333-3333-3333-333333333333");
// Two entries share the name Twin under different ids, which makes that name ambiguous. Tools and
// Shells occur once each and resolve by name.
const std::vector<KnownCategory> kCategories = {
    {kTools, "Tools"}, {kShells, "Shells"}, {kOther, "Twin"}, {fc::CategoryId{}, "Twin"}};

const std::string kMinimal = "package = \"pkg/index.xml\"\nwatch = [\"/\"]\n";

TEST(PolicyTest, EveryKeyIsReadAndRelativePathsStartAtThePolicy) {
    const Policy policy = ParsePolicy(R"(package = "pkg/index.xml"
cache = "/var/cache/fcat/a.cache"
mode = "enforce"
default = "deny"
fail = "deny"
watch = ["/", "/home/"]
libraries = true
deadline_ms = 250
workers = 2
queue = 8
socket = "run/fcatd.sock"

[[rule]]
action = "allow"
categories = ["Tools", "22222222-2222-2222-2222-222222222222"]

[[rule]]
action = "deny"
categories = ["Shells"]
)",
                                      kFile);
    // The relative path is joined to /etc/fcat, the directory of kFile; the absolute cache path
    // below stays as it is.
    EXPECT_EQ(policy.package, "/etc/fcat/pkg/index.xml");
    EXPECT_EQ(policy.cache, "/var/cache/fcat/a.cache");
    EXPECT_EQ(policy.mode, Mode::Enforce);
    EXPECT_EQ(policy.defaultAction, Action::Deny);
    EXPECT_EQ(policy.failAction, Action::Deny);
    // Paths compare by element, and "/home/" differs from "/home", so the trailing slash must
    // survive parsing.
    EXPECT_EQ(policy.watch, (std::vector<std::filesystem::path>{"/", "/home/"}));
    EXPECT_TRUE(policy.libraries);
    EXPECT_EQ(policy.deadline.count(), 250);
    EXPECT_EQ(policy.workers, 2u);
    EXPECT_EQ(policy.queue, 8u);
    EXPECT_EQ(policy.socket, "/etc/fcat/run/fcatd.sock");
    ASSERT_EQ(policy.rules.size(), 2u);
    EXPECT_EQ(policy.rules[0].action, Action::Allow);
    EXPECT_EQ(policy.rules[0].line, 13u);
    EXPECT_EQ(policy.rules[1].categories, std::vector<std::string>{"Shells"});
}

TEST(PolicyTest, OmittedKeysTakeTheSafeDefaults) {
    const Policy policy = ParsePolicy(kMinimal, kFile);
    // With audit mode and both actions at allow, a policy that leaves these keys out asks for no
    // denial.
    EXPECT_EQ(policy.mode, Mode::Audit);
    EXPECT_EQ(policy.defaultAction, Action::Allow);
    EXPECT_EQ(policy.failAction, Action::Allow);
    EXPECT_FALSE(policy.libraries);
    EXPECT_TRUE(policy.rules.empty());
}

TEST(PolicyTest, BadFilesAreRefusedWithTheKeyAndLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // a part of the error
    };
    // The package and watch cases write their whole text, because TOML forbids defining a key
    // twice. Keys inside a rule are reported with the prefix "rule.". A syntax error has no key to
    // name, so the last case expects just the file and line.
    const Case cases[] = {
        {"unknown key", kMinimal + "modes = \"audit\"\n", "fcatd.toml:3: key 'modes': unknown key"},
        {"unknown rule key",
         kMinimal + "[[rule]]\naction = \"deny\"\ncategories = [\"x\"]\nwhy = 1\n",
         "key 'rule.why': unknown key"},
        {"bad mode", kMinimal + "mode = \"enforcing\"\n",
         "key 'mode': expected \"enforce\" or \"audit\", got \"enforcing\""},
        {"bad action", kMinimal + "[[rule]]\naction = \"block\"\ncategories = [\"x\"]\n",
         "key 'rule.action': expected \"allow\" or \"deny\""},
        {"number for text", kMinimal + "default = 1\n", "key 'default': expected a string"},
        {"text for number", kMinimal + "deadline_ms = \"1s\"\n",
         "key 'deadline_ms': expected an integer"},
        {"zero deadline", kMinimal + "deadline_ms = 0\n", "key 'deadline_ms': expected 1..600000"},
        {"zero workers", kMinimal + "workers = 0\n", "key 'workers': expected 1..256"},
        {"relative mount", "package = \"p\"\nwatch = [\"home\"]\n",
         "key 'watch': expected absolute mount points"},
        {"empty watch", "package = \"p\"\nwatch = []\n", "key 'watch': expected at least one"},
        {"no watch", "package = \"p\"\n", "key 'watch': missing"},
        {"no package", "watch = [\"/\"]\n", "key 'package': missing"},
        {"rule without categories", kMinimal + "[[rule]]\naction = \"deny\"\n",
         "key 'rule.categories': missing"},
        {"rule not a table array", kMinimal + "rule = \"deny\"\n", "key 'rule': expected [[rule]]"},
        {"not TOML", "package = \n", "fcatd.toml:1:"},
    };
    for (const Case& c : cases) {
        // Reaching ADD_FAILURE means that the text was accepted. It does not stop the loop, so one
        // run reports every wrong case by name.
        try {
            ParsePolicy(c.text, kFile);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PolicyError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(PolicyTest, RulesResolveIdsAndNamesAndRefuseUnknownOrAmbiguousOnes) {
    Policy policy = ParsePolicy(kMinimal + R"([[rule]]
action = "deny"
categories = ["Shells", "11111111-1111-1111-1111-111111111111"]
)",
                                kFile);
    const ResolvedPolicy resolved(policy, kCategories);
    ASSERT_EQ(resolved.Rules().size(), 1u);
    // The ids follow the order of the rule's own list, Shells before Tools, not the order of
    // kCategories.
    EXPECT_EQ(resolved.Rules()[0].categories, (std::vector<fc::CategoryId>{kShells, kTools}));
    EXPECT_EQ(resolved.NameOf(kShells), "Shells");

    const std::pair<const char*, const char*> bad[] = {
        {"Nope", "no category named \"Nope\""},
        {"44444444-4444-4444-4444-444444444444", "no category 44444444"},
        {"Twin", "\"Twin\" names 2 categories; use an id"},
        {"shells", "no category named \"shells\""},  // names are exact
    };
    for (const auto& [category, message] : bad) {
        // Replaces the whole list, so that the bad text is the one thing left to resolve.
        policy.rules[0].categories = {category};
        try {
            // Constructing the temporary is the test: resolution happens in the constructor,
            // before any Decide.
            ResolvedPolicy(policy, kCategories);
            ADD_FAILURE() << category << ": accepted";
        } catch (const PolicyError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("key 'rule.categories'"), std::string::npos);
        }
    }
}

TEST(PolicyTest, TheFirstRuleNamingAMatchDecidesElseTheDefault) {
    const Policy policy = ParsePolicy(kMinimal + R"(default = "deny"
[[rule]]
action = "allow"
categories = ["Tools"]
[[rule]]
action = "deny"
categories = ["Shells", "Tools"]
)",
                                      kFile);
    const ResolvedPolicy resolved(policy, kCategories);
    struct Case {
        const char* name;
        std::vector<fc::CategoryId> matched;
        Action action;
        std::optional<std::size_t> rule;
    };
    // Tools stands in both rules with opposite actions, so the index shows which one decided. For
    // {Shells, Tools}, rule 0 allows through Tools although Shells comes first and rule 1 names
    // both. Shells alone passes rule 0 and is denied by rule 1. An empty index tells the default's
    // deny from that of rule 1.
    const Case cases[] = {
        {"first rule", {kTools}, Action::Allow, 0},
        {"order of matches does not matter", {kShells, kTools}, Action::Allow, 0},
        {"second rule", {kShells}, Action::Deny, 1},
        {"no rule names it", {kOther}, Action::Deny, std::nullopt},
        {"nothing matched", {}, Action::Deny, std::nullopt},
    };
    for (const Case& c : cases) {
        const Verdict verdict = resolved.Decide(c.matched);
        EXPECT_EQ(verdict.action, c.action) << c.name;
        EXPECT_EQ(verdict.rule, c.rule) << c.name;
    }
}

}  // namespace
}  // namespace fc::testing
