// End-to-end tests of the policy tools (explain, match --explain, diff, suggest,
// categories --dot) on the small package tests/data/packages/policy.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/fcat_runner.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// Runs the fcat program as a user would and checks its JSON, its text and its exit codes. The
// fixture gives each test a scratch directory with its own cache home; OnPolicy puts the policy
// package in front of a command, and ModifiedPackage makes the second package that diff compares
// against. The inventories for diff and suggest are written as JSON lines into the scratch
// directory. Across the tests, exit code 0 means matches or no difference, 1 means no match or a
// difference, and 2 means that the command was refused.
constexpr const char* kTools = "11111111-0000-0000-0000-000000000001";
constexpr const char* kScripts = "11111111-0000-0000-0000-000000000002";
constexpr const char* kLocal = "11111111-0000-0000-0000-000000000003";

std::filesystem::path PolicyPackage() {
    return std::filesystem::path(FCAT_TEST_DATA_DIR) / "packages/policy/index.xml";
}

// Accepts both shapes of a category list, plain id strings and objects with an "id" member, and
// keeps order and duplicates: ["a", {"id": "b"}] gives a, b. An object without an id throws and so
// fails the test.
std::vector<std::string> Ids(const nlohmann::json& list) {
    std::vector<std::string> ids;
    for (const auto& entry : list)
        ids.push_back(entry.is_string() ? entry.get<std::string>()
                                        : entry.at("id").get<std::string>());
    return ids;
}

class PolicyToolsTest : public ::testing::Test {
protected:
    // Must stay declared before m_fcat, whose initializer calls Root(): members are initialized in
    // the order of declaration.
    ScratchDirectory m_scratch;
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};

    // The package option goes before everything else, the subcommand included: explain --name x
    // runs as --package <index> explain --name x. The list is taken by value, so the caller's copy
    // stays unchanged.
    RunResult OnPolicy(std::vector<std::string> arguments, const std::string& input = {}) const {
        arguments.insert(arguments.begin(), {"--package", PolicyPackage().string()});
        return m_fcat.Run(arguments, input);
    }

    // The policy package with Tools' Like test changed from tool* to tool-*.
    std::filesystem::path ModifiedPackage() const {
        const auto dir = m_scratch.Root() / "modified";
        std::filesystem::create_directories(dir);
        // Overwriting is needed because the diff test calls this method twice in the same scratch
        // directory.
        std::filesystem::copy_file(PolicyPackage(), dir / "index.xml",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string categories = ReadFile(PolicyPackage().parent_path() / "policy.xml");
        const std::string from = "value=\"tool*\"";
        // If the test data no longer holds this text, find returns npos and replace throws, so the
        // test fails instead of comparing two equal packages. Just the first occurrence is
        // changed.
        categories.replace(categories.find(from), from.size(), "value=\"tool-*\"");
        WriteFile(dir / "policy.xml", categories);
        return dir / "index.xml";
    }
};

TEST_F(PolicyToolsTest, ExplainNamesTheDecidingRuleAndTestsOfEachMatch) {
    // The lists ids, rules and firstTestPaths run in parallel: entry i of each describes the i-th
    // matched category.
    struct Case {
        const char* name;
        std::vector<std::string> description;
        std::vector<std::string> ids;             // in match order
        std::vector<unsigned> rules;              // the deciding rule of each
        std::vector<std::string> firstTestPaths;  // its first test
    };
    // Rule indices count from 1. Tool-A with flag 1 meets the first rule of Tools through the
    // pattern tool*. The name toolbox meets that rule too, but also the second one, an Equal test
    // with the higher weight, so index 2 is expected. The last case matches nothing and leaves all
    // lists empty.
    const std::vector<Case> cases = {
        {"owned tool",
         {"--name", "Tool-A", "--signature-flags", "1"},
         {kTools},
         {1},
         {"AndN[1] > Like"}},
        {"the heavier rule wins",
         {"--name", "toolbox", "--signature-flags", "1"},
         {kTools},
         {2},
         {"Equal"}},
        {"number list and Not",
         {"--name", "x", "--path", "/opt/x", "--file-format", "4"},
         {kScripts, kLocal},
         {1, 1},
         {"In", "AndN[1] > BeginsWith"}},
        {"nothing", {"--name", "x"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--json", "explain"};
        arguments.insert(arguments.end(), c.description.begin(), c.description.end());
        const RunResult result = OnPolicy(arguments);
        // No match is exit code 1, not an error. The assertion comes before the JSON is parsed, so
        // that a failed run shows its error text.
        ASSERT_EQ(result.exitCode, c.ids.empty() ? 1 : 0) << result.err;
        const nlohmann::json explanation = result.Json();
        EXPECT_EQ(Ids(explanation.at("categories")), c.ids);
        // Without --misses the list is there but empty, even when nothing matched.
        EXPECT_TRUE(explanation.at("misses").empty());
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            const nlohmann::json& rule = explanation["categories"][i].at("rule");
            EXPECT_EQ(rule.at("index"), c.rules[i]);
            EXPECT_EQ(rule.at("exclusion"), false);
            EXPECT_EQ(rule.at("tests").at(0).at("path"), c.firstTestPaths[i]);
            // A category carries the weight of the rule that decided it.
            EXPECT_EQ(explanation["categories"][i].at("weight"), rule.at("weight"));
        }
    }

    // The tests carry the compared values: folded texts, numbers as numbers, lists as lists.
    const nlohmann::json owned =
        OnPolicy({"--json", "explain", "--name", "Tool-A", "--signature-flags", "1"}).Json();
    const nlohmann::json tests = owned["categories"][0]["rule"]["tests"];
    ASSERT_EQ(tests.size(), 2u);
    // The whole object is compared, so a member added to the output fails here as well. The
    // pattern stays as the package has it, while the record shows the name Tool-A folded to
    // tool-a.
    EXPECT_EQ(tests[0], nlohmann::json::parse(R"({"path": "AndN[1] > Like", "field": "File.Name",
        "operation": "Like", "value": "tool*", "record": "tool-a", "holds": true,
        "negated": false})"));
    EXPECT_EQ(tests[1].at("field"), "Signature.Flags");
    // A JSON number does not equal a string, so "1" in the output would fail.
    EXPECT_EQ(tests[1].at("value"), 1);
    const nlohmann::json script =
        OnPolicy({"--json", "explain", "--file-format", "3"}).Json()["categories"][0];
    // The test reports the full list of the rule, although the file was described with 3 alone.
    EXPECT_EQ(script["rule"]["tests"][0].at("value"), nlohmann::json::parse("[3, 4]"));
}

TEST_F(PolicyToolsTest, ExplainShowsNearestMissesAndOneCategoryOnRequest) {
    const RunResult misses = OnPolicy(
        {"--json", "explain", "--misses", "--name", "tool-a", "--path", "/usr/bin/tool-a"});
    // The name meets the pattern of Tools, but no signature flags are given, so its first rule
    // fails and nothing matches.
    ASSERT_EQ(misses.exitCode, 1) << misses.err;
    const nlohmann::json explanation = misses.Json();
    EXPECT_EQ(Ids(explanation.at("misses")), (std::vector<std::string>{kTools, kScripts, kLocal}))
        << "tree order";
    const nlohmann::json tools = explanation["misses"][0];
    EXPECT_EQ(tools.at("excluded"), false);
    ASSERT_EQ(tools.at("rules").size(), 2u);
    // The first test shown for a missed rule is the one that failed: AndN[2], not the pattern at
    // AndN[1].
    EXPECT_EQ(tools["rules"][0]["tests"][0].at("path"), "AndN[2] > FlagSet")
        << "the Like holds; the flag test fails";
    // The second rule compares with toolbox; the record shows what the file had instead.
    EXPECT_EQ(tools["rules"][1]["tests"][0].at("record"), "tool-a");

    // Local matches: asked alone, it is the only category; an unmatched one is a miss.
    const nlohmann::json local =
        OnPolicy({"--json", "explain", "--category", kLocal, "--path", "/opt/x"}).Json();
    EXPECT_EQ(Ids(local.at("categories")), std::vector<std::string>{kLocal});
    EXPECT_TRUE(local.at("misses").empty());
    const RunResult scripts =
        OnPolicy({"--json", "explain", "--category", kScripts, "--path", "/opt/x"});
    // A category asked for by id is listed under misses when it does not match, without --misses
    // being given.
    EXPECT_EQ(scripts.exitCode, 1);
    EXPECT_EQ(Ids(scripts.Json().at("misses")), std::vector<std::string>{kScripts});

    // One text is no id at all, the other is well formed but names no category of the package.
    // Both are refused with 2, so that a mistyped id does not look like a plain miss, which is 1.
    for (const char* bad : {"not-an-id", "99999999-0000-0000-0000-000000000000"}) {
        const RunResult refused = OnPolicy({"explain", "--category", bad, "--name", "x"});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_NE(refused.err.find("fcat:"), std::string::npos) << refused.err;
    }

    // Names come from a localization on request (the example package has them).
    const RunResult german =
        m_fcat.Run({"--json", "--package", ExamplePackage().string(), "explain", "--name", "ssh",
                    "--package-name", "openssh-client", "--locale", "de-DE"});
    // This run calls m_fcat directly, because OnPolicy would put the policy package in front.
    ASSERT_EQ(german.exitCode, 0) << german.err;
    EXPECT_EQ(german.Json()["categories"][0].at("name"), "Fernzugriff");

    // For people: a tree naming the rule and the test.
    const RunResult text = OnPolicy({"explain", "--name", "toolbox"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The name alone is enough for the second rule, whose weight is 9. The two spaces before
    // "weight" are part of the expected text.
    EXPECT_NE(text.out.find("Tools (" + std::string(kTools) + ")  weight 9"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Equal: File.Name Equal \"toolbox\"; file: \"toolbox\" - holds"),
              std::string::npos)
        << text.out;
}

TEST_F(PolicyToolsTest, MatchExplainAddsTheRuleToEveryResult) {
    const RunResult one =
        OnPolicy({"--json", "match", "--explain", "--path", "/opt/s", "--file-format", "3"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const nlohmann::json categories = one.Json().at("categories");
    // The file format brings in Scripts and the path brings in Local, in the same match order as
    // explain gives.
    EXPECT_EQ(Ids(categories), (std::vector<std::string>{kScripts, kLocal}));
    for (const auto& category : categories) {
        EXPECT_TRUE(category.contains("name"));
        EXPECT_EQ(category.at("weight"), category.at("rule").at("weight"));
    }

    const RunResult batch = OnPolicy({"match", "--jsonl", "--explain"},
                                     "{\"name\": \"toolbox\"}\n{\"name\": \"nothing\"}\n");
    // The batch succeeds although its second description matches nothing; that outcome is told by
    // "matched" in its own line.
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const auto newline = batch.out.find('\n');
    const nlohmann::json first = nlohmann::json::parse(batch.out.substr(0, newline));
    EXPECT_EQ(first["categories"][0]["rule"].at("index"), 2);
    // Parses all that follows the first line. The trailing newline is white space to the parser,
    // but a third line would make it throw.
    EXPECT_EQ(nlohmann::json::parse(batch.out.substr(newline + 1)).at("matched"), false);
}

TEST_F(PolicyToolsTest, DiffListsTheFilesWhoseCategoriesChangeWithTheRules) {
    const auto inventory = m_scratch.Root() / "inventory.jsonl";
    // A scan line with facts, a bare match description with a path, a file the scan could
    // not read, and a file no change touches.
    WriteFile(
        inventory,
        R"({"path": "/usr/bin/toolkit", "categories": [], "facts": {"name": "toolkit", "path": "/usr/bin/toolkit", "signature-flags": 1}}
{"path": "/usr/bin/tool-x", "name": "tool-x", "signature-flags": 1}

{"path": "/usr/bin/gone", "error": "Permission denied"}
{"path": "/usr/bin/run.sh", "facts": {"name": "run.sh", "file-format": 3}}
)");
    // The edit turns tool* into tool-*. The file toolkit fits the old pattern alone and loses
    // Tools, tool-x fits both, and run.sh depends on its file format. The empty "categories" in
    // the line of toolkit is not taken as its old state: its facts are matched under both
    // packages, or no loss would show.
    const RunResult diff =
        m_fcat.Run({"--json", "diff", "--from", PolicyPackage().string(), "--to",
                    ModifiedPackage().string(), "--inventory", inventory.string()});
    ASSERT_EQ(diff.exitCode, 1) << diff.err;
    const nlohmann::json result = diff.Json();
    ASSERT_EQ(result.at("files").size(), 1u) << result.dump(2);
    const nlohmann::json& file = result["files"][0];
    EXPECT_EQ(file.at("path"), "/usr/bin/toolkit");
    EXPECT_EQ(Ids(file.at("removed")), std::vector<std::string>{kTools});
    EXPECT_TRUE(file.at("added").empty());
    // "rule" is the rule that put the file into the category before; "after" shows how the rules
    // of the same category fail now, hence the old pattern in one and the new one in the other.
    const nlohmann::json& why = file.at("rules").at(0);
    EXPECT_EQ(why.at("change"), "removed");
    EXPECT_EQ(why.at("rule").at("tests").at(0).at("value"), "tool*");
    EXPECT_EQ(why.at("after").at(0).at("tests").at(0).at("value"), "tool-*");
    const nlohmann::json& summary = result.at("summary");
    // Counts toolkit, tool-x and run.sh. The unreadable file goes to errors instead, and the blank
    // line counts as neither.
    EXPECT_EQ(summary.at("files"), 3);
    EXPECT_EQ(summary.at("changed"), 1);
    EXPECT_EQ(summary.at("errors"), 1);
    EXPECT_EQ(summary.at("categories").at(0).at("lost"), 1);

    // The same package on both sides changes nothing; the picture is Graphviz.
    const RunResult same =
        m_fcat.Run({"diff", "--from", PolicyPackage().string(), "--to", PolicyPackage().string(),
                    "--inventory", inventory.string()});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("No file changes its categories (3 files compared)"), std::string::npos)
        << same.out;
    const RunResult dot =
        m_fcat.Run({"diff", "--dot", "--from", PolicyPackage().string(), "--to",
                    ModifiedPackage().string(), "--inventory", inventory.string()});
    // A search backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the output begins with the text.
    EXPECT_EQ(dot.out.rfind("digraph diff {", 0), 0u) << dot.out;
    // An edge runs from the old category to the new one, and its label is the number of files that
    // moved.
    EXPECT_NE(dot.out.find("\"" + std::string(kTools) + "\" -> \"(no category)\" [label=\"1\"]"),
              std::string::npos)
        << dot.out;

    // The files come either from an inventory or from paths on the command line: the first command
    // gives neither, the second gives both.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"diff", "--from", PolicyPackage().string(), "--to",
                                   PolicyPackage().string()},
          std::vector<std::string>{"diff", "--from", PolicyPackage().string(), "--to",
                                   PolicyPackage().string(), "--inventory", inventory.string(),
                                   "/usr/bin"}}) {
        EXPECT_EQ(m_fcat.Run(wrong).exitCode, 2);
    }
    WriteFile(m_scratch.Root() / "broken.jsonl", "{\"path\": \"/a\"}\nnot json\n");
    const RunResult broken =
        m_fcat.Run({"diff", "--from", PolicyPackage().string(), "--to", PolicyPackage().string(),
                    "--inventory", (m_scratch.Root() / "broken.jsonl").string()});
    EXPECT_EQ(broken.exitCode, 2);
    // Inventory lines count from 1, and the valid first line does not hide the broken second one.
    EXPECT_NE(broken.err.find("inventory line 2"), std::string::npos) << broken.err;
}

TEST_F(PolicyToolsTest, SuggestWritesAPackageThatPutsEveryFileIntoItsCategories) {
    // The parentheses matter: braces would build a string of the two characters with the codes 64
    // and 'a', not 64 letters.
    const std::string sha(64, 'a');
    struct File {
        std::string path;
        std::string facts;
        std::vector<std::string> categories;  // by name
    };
    // Flags 7, 3 and 1 lead to the three "Owned" categories, and a file without flags counts as
    // not owned. The changed file is left out of "Package coreutils", which the intact one gets.
    // The readme has a hash but file format 0, so it does not join the known executables. In the
    // last two paths the doubled backslash leaves a JSON escape in the inventory, while the
    // expected name holds the real newline.
    const std::vector<File> files = {
        {"/usr/bin/intact",
         R"("signature-flags": 7, "package-name": "coreutils")",
         {"Owned and intact", "Files under /usr/bin/", "Package coreutils"}},
        {"/usr/bin/changed",
         R"("signature-flags": 3, "package-name": "coreutils")",
         {"Owned and modified", "Files under /usr/bin/"}},
        {"/usr/share/x/conf",
         R"("signature-flags": 1)",
         {"Owned without checksum", "Files under /usr/share/x/"}},
        {"/opt/app/bin/app",
         R"("file-format": 1, "sha256": ")" + std::string(sha) + "\"",
         // Under both prefixes: a prefix category holds the files below its subdirectories too.
         {"Not owned by a package", "Files under /opt/app/bin/", "Files under /opt/app/",
          "Known unowned executables"}},
        {"/opt/app/readme",
         R"("file-format": 0, "sha256": "bb")",
         {"Not owned by a package", "Files under /opt/app/"}},
        // XML cannot hold the control character: no prefix category for this directory.
        {"/opt/we\\u0001ird/x", R"("file-format": 0)", {"Not owned by a package"}},
        {"/opt/two\\nlines/x",
         R"("file-format": 0)",
         {"Not owned by a package", "Files under /opt/two\nlines/"}},
    };
    std::string lines;
    // The lines are put together without escaping, so path and facts must already be valid inside
    // JSON.
    for (const File& file : files)
        // The facts leave the path out: it comes from the line.
        lines += "{\"path\": \"" + file.path + "\", \"facts\": {" + file.facts + "}}\n";
    const auto inventory = m_scratch.Root() / "inventory.jsonl";
    WriteFile(inventory, lines);
    const auto output = m_scratch.Root() / "suggested";
    const RunResult suggest =
        m_fcat.Run({"--json", "suggest", "-o", output.string(), "--inventory", inventory.string(),
                    "--forms", "ownership,packages,hashes,prefixes"});
    ASSERT_EQ(suggest.exitCode, 0) << suggest.err;
    const nlohmann::json report = suggest.Json();
    EXPECT_EQ(report.at("verified"), true);
    // The report on stdout and the one written beside the package must be equal.
    EXPECT_EQ(report, nlohmann::json::parse(ReadFile(output / "report.json")));
    // The report lists ids for each file, while the expectations use names; this map leads from
    // one to the other.
    std::map<std::string, std::string> names;
    for (const auto& category : report.at("categories"))
        names[category.at("id")] = category.at("name");
    // Fatal, because the loop below uses the same index for both lists; it also relies on the
    // report keeping the order of the inventory.
    ASSERT_EQ(report.at("files").size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        // Sets leave the order of the categories out of the comparison. An id that the report does
        // not define makes at() throw.
        std::set<std::string> got;
        for (const auto& id : report["files"][i].at("categories"))
            got.insert(names.at(id));
        EXPECT_EQ(got,
                  std::set<std::string>(files[i].categories.begin(), files[i].categories.end()));
    }

    // The package lints, and compiled on its own it puts a file into its categories.
    const RunResult lint = m_fcat.Run({"lint", "--package", (output / "index.xml").string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
    const RunResult match =
        m_fcat.Run({"--json", "--package", (output / "index.xml").string(), "match", "--path",
                    "/opt/app/bin/app", "--sha256", sha, "--file-format", "1"});
    // The file falls under ownership and prefix categories too; the one for its hash has to come
    // first.
    EXPECT_EQ(match.Json()["categories"][0].at("name"), "Known unowned executables");

    // A second run keeps what is there unless told otherwise; unknown forms are refused.
    EXPECT_EQ(
        m_fcat.Run({"suggest", "-o", output.string(), "--inventory", inventory.string()}).exitCode,
        2);
    EXPECT_EQ(
        m_fcat.Run({"suggest", "-o", output.string(), "--force", "--inventory", inventory.string()})
            .exitCode,
        0);
    // Uses a directory that does not exist yet, so the refusal can come from the form "colour"
    // alone and not from earlier output.
    EXPECT_EQ(m_fcat
                  .Run({"suggest", "-o", (m_scratch.Root() / "other").string(), "--forms",
                        "ownership,colour", "--inventory", inventory.string()})
                  .exitCode,
              2);
}

TEST_F(PolicyToolsTest, ScanAndSuggestDescribeFilesOnTheFly) {
    const auto tree = m_scratch.Root() / "tree";
    std::filesystem::create_directories(tree / "bin");
    WriteFile(tree / "bin" / "run.sh", "#!/bin/sh\necho hello\n");
    WriteFile(tree / "notes.txt", "just text\n");

    // Scans just bin, so run.sh is the one file described and notes.txt stays out.
    const RunResult scan = OnPolicy({"scan", "--jsonl", "--explain", (tree / "bin").string()});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    const nlohmann::json line = nlohmann::json::parse(scan.out.substr(0, scan.out.find('\n')));
    // No file format is given by hand here: the scan has to find it from the content for the In
    // test of Scripts to hold.
    ASSERT_EQ(Ids(line.at("categories")), std::vector<std::string>{kScripts});
    EXPECT_EQ(line["categories"][0].at("weight"), 7);
    EXPECT_EQ(line["categories"][0]["rule"]["tests"][0].at("path"), "In");

    const auto output = m_scratch.Root() / "suggested";
    // Takes a directory in place of an inventory and leaves out --forms, so the default forms
    // apply.
    const RunResult suggest =
        m_fcat.Run({"--json", "suggest", "-o", output.string(), tree.string()});
    ASSERT_EQ(suggest.exitCode, 0) << suggest.err;
    const nlohmann::json report = suggest.Json();
    EXPECT_EQ(report.at("verified"), true);
    std::set<std::string> forms;
    for (const auto& category : report.at("categories"))
        forms.insert(category.at("form"));
    // The form "packages" is absent because no package owns either file.
    EXPECT_EQ(forms, (std::set<std::string>{"ownership", "hashes", "prefixes"}))
        << "an unowned script is an executable with a hash";
    // The whole tree is covered this time, notes.txt included.
    EXPECT_EQ(report.at("files").size(), 2u);
}

TEST_F(PolicyToolsTest, CategoriesDotDrawsParentsToChildren) {
    const RunResult dot = OnPolicy({"categories", "--dot"});
    ASSERT_EQ(dot.exitCode, 0) << dot.err;
    EXPECT_EQ(dot.out.rfind("digraph categories {", 0), 0u);
    // The arrow starts at the parent: Local is drawn as a child of Tools.
    EXPECT_NE(dot.out.find("\"" + std::string(kTools) + "\" -> \"" + kLocal + "\";"),
              std::string::npos)
        << dot.out;
    EXPECT_NE(dot.out.find("label=\"Scripts\""), std::string::npos);
}

}  // namespace
}  // namespace fc::testing
