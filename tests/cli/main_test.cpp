// End-to-end tests of the fcat program on the example package and on small packages of
// the tests' own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/fcat_runner.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// Runs the fcat command line through a runner and checks its exit status, its standard output and
// its standard error. The tests expect exit 0 for success, 1 when a match finds no category and 2
// for an error. Each test gets a fresh fixture, with its own scratch directory and cache home, so
// tests do not see each other's state. Runs within one test do share that cache home, and the
// tests about restoring and recompiling depend on a first run having saved something there.
constexpr const char* kCompilers = "db3cf2d9-e45b-5c7b-8d19-99bc403c7355";
constexpr const char* kDevelopment = "0b518ee5-6a21-5afd-9b90-b63ffea36958";

class CliTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    // Must stay below m_scratch: members are initialised in order of declaration, and this
    // initialiser calls m_scratch.Root(). Destruction goes the other way, so the runner is gone
    // before the directory object.
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};

    // Puts --package and the example's path in front of the caller's words, because these start
    // with global options or the subcommand. The vector is taken by value, so the insertion does
    // not touch the caller's copy.
    std::vector<std::string> OnExample(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--package", ExamplePackage().string()});
        return arguments;
    }

    // A package of two categories: "Tools" (File.Name equal "tool", weight 5) and
    // "Scripts" (File.Format 3, weight 7), in a directory of its own.
    std::filesystem::path WriteSmallPackage(const std::string& extraCategories = {}) const {
        return WriteOneFilePackage(m_scratch.Root() / "pkg", R"(<Categories>
  <Category id="11111111-1111-1111-1111-111111111111" name="Tools" description="Named tool">
    <Criteria weight="5"><Equal field="File.Name" value="tool"/></Criteria>
  </Category>
  <Category id="22222222-2222-2222-2222-222222222222" name="Scripts" description="Has #!">
    <Criteria weight="7"><Equal field="File.Format" value="FormatScript"/></Criteria>
  </Category>)" + extraCategories + "\n</Categories>\n",
                                   "  <Alias Name=\"FormatScript\" Value=\"3\"/>\n");
    }
};

// Keeps the order of the output, so comparing the result with a vector checks the ranking as well
// as the membership. A missing key makes at() throw, which fails the test instead of passing as an
// empty list.
std::vector<std::string> Ids(const nlohmann::json& match) {
    std::vector<std::string> ids;
    for (const auto& category : match.at("categories"))
        ids.push_back(category.at("id"));
    return ids;
}

TEST_F(CliTest, MatchPrintsCategoriesBestFirstWithTheDocumentedShape) {
    const RunResult result =
        m_fcat.Run(OnExample({"--json", "match", "--name", "gcc-12", "--package-name", "gcc-12"}));
    // ASSERT rather than EXPECT: after a failed run there may be no JSON to parse, and the later
    // checks would only hide the message from standard error.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json match = result.Json();
    EXPECT_EQ(match.at("matched"), true);
    EXPECT_EQ(Ids(match), (std::vector<std::string>{kCompilers, kDevelopment}));
    EXPECT_EQ(match["categories"][0].at("name"), "Compilers");
    EXPECT_TRUE(match["categories"][0].contains("description"));

    // The same program name with --best must give just the first entry of the full list above,
    // which is Compilers.
    const RunResult best = m_fcat.Run(OnExample({"--json", "match", "--name", "gcc-12", "--best"}));
    ASSERT_EQ(best.exitCode, 0) << best.err;
    EXPECT_EQ(Ids(best.Json()), (std::vector<std::string>{kCompilers}));
}

TEST_F(CliTest, MatchWithoutCategoryExitsOneAndEveryInterfaceVersionAgrees) {
    const RunResult none = m_fcat.Run(OnExample({"--json", "match", "--name", "no-such-program"}));
    EXPECT_EQ(none.exitCode, 1) << none.err;
    // The whole document is compared, so an answer without a category must hold exactly these two
    // keys. Exit 1 is an answer and not a failure, which is why the output is still valid JSON.
    EXPECT_EQ(none.Json(), nlohmann::json::parse(R"({"matched": false, "categories": []})"));

    // The program name is visible through each of the five interface versions, so all of them must
    // give the same first category. The version is added to the failure message to tell the rounds
    // apart.
    for (const char* version : {"1", "2", "3", "4", "5"}) {
        const RunResult result =
            m_fcat.Run(OnExample({"--json", "match", "--interface", version, "--name", "bash"}));
        EXPECT_EQ(result.exitCode, 0) << version << result.err;
        EXPECT_EQ(result.Json()["categories"][0]["name"], "Shells") << version;
    }
    // Package.Name exists only from FileInfo2 on: through version 1 it is not seen.
    const auto coreutils = [&](const char* version) {
        return m_fcat.Run(
            OnExample({"--json", "match", "--interface", version, "--package-name", "coreutils"}));
    };
    // Only the package name is given, so when version 1 hides it nothing is left that could match,
    // and the run ends in 1. Version 2 passes the same value on and finds a category.
    EXPECT_EQ(coreutils("1").exitCode, 1);
    EXPECT_EQ(coreutils("2").exitCode, 0);
}

TEST_F(CliTest, BadInputIsAnErrorWithExitTwo) {
    const RunResult badId = m_fcat.Run(OnExample({"match", "--category-id", "not-an-id"}));
    EXPECT_EQ(badId.exitCode, 2);
    EXPECT_NE(badId.err.find("not-an-id"), std::string::npos) << badId.err;

    // compile takes no file description, so the absent package is the only thing that can fail
    // here. The message must name the path.
    const RunResult noPackage =
        m_fcat.Run({"--package", (m_scratch.Root() / "missing.xml").string(), "compile"});
    EXPECT_EQ(noPackage.exitCode, 2);
    EXPECT_NE(noPackage.err.find("missing.xml"), std::string::npos) << noPackage.err;
}

TEST_F(CliTest, SecondRunRestoresFromTheCacheWithoutThePackage) {
    const auto index = WriteSmallPackage();
    // Both runs use this one vector: the same index path must lead the second run to what the
    // first one saved.
    const std::vector<std::string> match = {"--package", index.string(), "--json",
                                            "match",     "--name",       "tool"};
    const RunResult first = m_fcat.Run(match);
    ASSERT_EQ(first.exitCode, 0) << first.err;

    // The package is gone: only the cache file and the saved state can answer now.
    std::filesystem::rename(index.parent_path(), m_scratch.Root() / "moved");
    const RunResult second = m_fcat.Run(match);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Comparing the whole answer shows that names, descriptions and order come back from the saved
    // files, not just the exit status.
    EXPECT_EQ(second.Json(), first.Json());
}

TEST_F(CliTest, ChangedPackageIsCompiledAgain) {
    const auto index = WriteSmallPackage();
    const std::vector<std::string> match = {"--package", index.string(), "--json",
                                            "match",     "--name",       "new"};
    // No category tests "new" yet, hence exit 1. The run is still needed, because it compiles the
    // package and saves a state that the next run could wrongly reuse.
    EXPECT_EQ(m_fcat.Run(match).exitCode, 1);
    // Make sure the package's files are newer than the saved state.
    ::sleep(1);
    // Overwrites the package in the same directory, so the index path held in match remains valid
    // and now leads to three categories.
    WriteSmallPackage(R"(<Category id="33333333-3333-3333-3333-333333333333" name="New">
    <Criteria><Equal field="File.Name" value="new"/></Criteria></Category>)");
    const RunResult result = m_fcat.Run(match);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(CliTest, ChangedCategoryFileInASubdirectoryIsCompiledAgain) {
    // The link leads into a subdirectory, and the later change rewrites only cats.xml. The index
    // and its directory stay as they were, so looking at those alone would miss the change.
    const auto dir = m_scratch.Root() / "nested";
    std::filesystem::create_directories(dir / "categories");
    WriteFile(dir / "index.xml", R"(<Package>
  <Description PackageVersion="2025-01-02T03:04:05Z"/>
  <Link file="categories/cats.xml"/>
</Package>)");
    const auto writeCategory = [&](const std::string& name) {
        WriteFile(dir / "categories" / "cats.xml",
                  R"(<Categories><Category id="44444444-4444-4444-4444-444444444444" name="Named">
  <Criteria><Equal field="File.Name" value=")" +
                      name + R"("/></Criteria></Category></Categories>)");
    };
    writeCategory("old");
    const auto match = [&](const std::string& name) {
        return m_fcat.Run({"--package", (dir / "index.xml").string(), "match", "--name", name});
    };
    // Saves a state compiled from the "old" rule. The pause after it gives the rewritten file a
    // later time stamp even where stamps are coarse.
    EXPECT_EQ(match("old").exitCode, 0);
    ::sleep(1);
    writeCategory("new");
    EXPECT_EQ(match("new").exitCode, 0);
    // The old name must stop matching, which shows that the new rules replaced the saved ones and
    // were not added to them.
    EXPECT_EQ(match("old").exitCode, 1);
}

// A state remembers which package it was compiled from: another package given the same
// cache and state files is compiled, not answered with the first one's categories.
TEST_F(CliTest, AStateOfAnotherPackageIsNotRestored) {
    const auto cache = (m_scratch.Root() / "shared.cache").string();
    const auto state = (m_scratch.Root() / "shared.state").string();
    const auto small = WriteSmallPackage();
    // Fills the shared cache and state from the small package, which has only "Tools" and
    // "Scripts".
    const RunResult first = m_fcat.Run({"--package", small.string(), "--cache", cache, "--state",
                                        state, "match", "--name", "tool"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const RunResult other = m_fcat.Run({"--package", ExamplePackage().string(), "--cache", cache,
                                        "--state", state, "--json", "match", "--name", "bash"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    // "Shells" belongs to the example package alone, so this name can only appear if the second
    // run compiled its own package.
    EXPECT_EQ(other.Json()["categories"][0]["name"], "Shells");
}

TEST_F(CliTest, StateIsSavedWhateverLiesAtAFixedTemporaryName) {
    const auto index = WriteSmallPackage();
    const auto state = m_scratch.Root() / "small.state";
    // Left by another run (or another user): the state is written under a name of its own.
    std::filesystem::create_directories(state.string() + ".tmp");
    // The ".tmp" name is taken by a directory, which cannot be opened as a file for writing. A
    // save that went through that fixed name would fail here.
    const RunResult result =
        m_fcat.Run({"--package", index.string(), "--state", state.string(), "compile"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(state));
}

TEST_F(CliTest, JsonlBatchAnswersEveryLineAndReportsBadOnes) {
    // The four input lines are a match, a name without a category, a misspelt key and a match that
    // also carries a numeric field.
    const RunResult result = m_fcat.Run(OnExample({"match", "--jsonl"}),
                                        "{\"name\":\"bash\"}\n"
                                        "{\"name\":\"zzz\"}\n"
                                        "{\"nmae\":\"typo\"}\n"
                                        "{\"name\":\"ssh\",\"signature-flags\":1}\n");
    // The one bad line decides the status of the whole batch, although the lines around it are
    // answered normally.
    EXPECT_EQ(result.exitCode, 2);
    std::vector<nlohmann::json> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(nlohmann::json::parse(line));
    // There is one output line for each input line, in input order, so the index below is the
    // input's line index. The ASSERT also protects those accesses from a short vector.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0]["categories"][0]["name"], "Shells");
    EXPECT_EQ(lines[1]["matched"], false);
    // The message has to quote the unknown key, so that a typo can be found in a long batch.
    EXPECT_NE(lines[2]["error"].get<std::string>().find("nmae"), std::string::npos);
    EXPECT_EQ(lines[3]["categories"][0]["name"], "Remote access");
}

TEST_F(CliTest, ScanDescribesFilesFromDiskAndSurvivesLinkLoops) {
    const auto index = WriteSmallPackage();
    const auto tree = m_scratch.Root() / "tree";
    std::filesystem::create_directories(tree / "sub");
    WriteFile(tree / "tool", "plain data\n");
    WriteFile(tree / "sub/run.sh", "#!/bin/sh\necho hi\n");
    WriteFile(tree / "sub/notes.txt", "nothing\n");
    // The target of a symbolic link is read relative to the link's own directory, so ".." in
    // tree/sub is the tree itself. A scan that followed it without a check would go round until
    // path limits stopped it.
    std::filesystem::create_directory_symlink("..", tree / "sub/loop");
    std::filesystem::create_symlink("missing-target", tree / "broken");

    const RunResult result = m_fcat.Run(
        {"--package", index.string(), "--json", "scan", "--summary", "--jobs", "2", tree.string()});
    ASSERT_EQ(result.exitCode, 2) << result.err;  // the broken link, after every result
    const nlohmann::json scan = result.Json();
    // A map by file name makes the check independent of the order in which two jobs deliver
    // results. A link listed as a file would add a key of its own, "loop" or "broken", and break
    // the comparison.
    std::map<std::string, std::string> best;
    for (const auto& file : scan.at("files"))
        best[std::filesystem::path(file.at("path").get<std::string>()).filename()] =
            file.at("best").is_null() ? "-" : file["best"]["name"].get<std::string>();
    EXPECT_EQ(best, (std::map<std::string, std::string>{
                        {"tool", "Tools"}, {"run.sh", "Scripts"}, {"notes.txt", "-"}}));
    // Exactly one error: the dangling link is reported, while the loop is passed over without a
    // complaint.
    ASSERT_EQ(scan.at("errors").size(), 1u);
    EXPECT_NE(scan["errors"][0]["path"].get<std::string>().find("broken"), std::string::npos);
    EXPECT_EQ(scan.at("summary").back().at("files"), 1);  // notes.txt: no category
}

TEST_F(CliTest, MatchFileStartsFromTheFileAndOptionsOverrideIt) {
    const auto index = WriteSmallPackage();
    const auto script = m_scratch.Root() / "run.sh";
    WriteFile(script, "#!/bin/sh\n");
    // Runs match on the script with extra options placed after --file and returns the ids in
    // ranked order.
    const auto match = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"--package", index.string(), "--json",
                                              "match",     "--file",       script.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = m_fcat.Run(arguments);
        // EXPECT is needed here because the ASSERT macros return without a value, which does not
        // compile in a lambda that returns a list.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return Ids(result.Json());
    };
    const std::string scripts = "22222222-2222-2222-2222-222222222222";
    const std::string tools = "11111111-1111-1111-1111-111111111111";
    EXPECT_EQ(match({}), (std::vector<std::string>{scripts}));  // File.Format 3 from the content
    EXPECT_EQ(match({"--name", "tool"}),
              (std::vector<std::string>{scripts, tools}));  // weights 7, 5
    // Format 0 replaces the 3 read from the content, so "Scripts" (weight 7) drops out, and only
    // "Tools" is left through the overridden name.
    EXPECT_EQ(match({"--name", "tool", "--file-format", "0"}), (std::vector<std::string>{tools}));
}

TEST_F(CliTest, MatchNamesCategoriesInTheRequestedLocale) {
    const RunResult result =
        m_fcat.Run(OnExample({"--json", "match", "--name", "bash", "--locale", "fr-FR"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The name reads the same as without a locale, so it is the description that shows the French
    // texts were used.
    EXPECT_EQ(result.Json()["categories"][0]["name"], "Shells");
    EXPECT_EQ(result.Json()["categories"][0]["description"], "Interpréteurs de commandes");
}

TEST_F(CliTest, FileinfoKeysFieldsByPackageNames) {
    const auto file = m_scratch.Root() / "script.sh";
    WriteFile(file, "#!/bin/sh\n");
    const RunResult result = m_fcat.Run({"--json", "fileinfo", file.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The output is an array with one object per path, even for a single path.
    const nlohmann::json info = result.Json().at(0);
    EXPECT_EQ(info.at("File.Name"), "script.sh");
    EXPECT_EQ(info.at("File.Path"), file.string());
    EXPECT_EQ(info.at("File.Format"), 3);
    EXPECT_EQ(info.at("Signature.Flags"), 0);
    // Digest of exactly the ten bytes "#!/bin/sh\n" written above; changing that content means
    // changing this value.
    EXPECT_EQ(info.at("File.Md5Hash"), "3e2b31c72181b87149ff995e7202c0e3");
    EXPECT_EQ(info.at("Hash"), info.at("File.Md5Hash"));
    // 256 bits make 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(info.at("File.Sha256Hash").get<std::string>().size(), 64u);
}

TEST_F(CliTest, CategoriesListsPackageOrderWithLinksAndLocalizedNames) {
    const RunResult result = m_fcat.Run(OnExample({"--json", "categories", "--locale", "de-DE"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json categories = result.Json();
    const RunResult compile = m_fcat.Run(OnExample({"--json", "compile"}));
    // The expected count comes from compile's own report, so adding a category to the example does
    // not break this line.
    ASSERT_EQ(categories.size(), compile.Json().at("categories").get<std::size_t>());
    EXPECT_EQ(categories[0].at("id"), kDevelopment);
    EXPECT_EQ(categories[0].at("name"), "Entwicklung");
    EXPECT_EQ(categories[0].at("children").size(), 5u);
    // Links are listed from both ends: the first category counts its children, and the second
    // names the first as its only parent.
    EXPECT_EQ(categories[1].at("parents"), nlohmann::json::array({kDevelopment}));

    const RunResult tree = m_fcat.Run(OnExample({"categories", "--tree"}));
    EXPECT_NE(tree.out.find("Development"), std::string::npos);
    // The newline and two spaces pin the name to the start of a line, one level below its parent.
    // "Development" is searched without a newline, since it may be on the very first line.
    EXPECT_NE(tree.out.find("\n  Compilers"), std::string::npos) << tree.out;
}

TEST_F(CliTest, LocalizeAndLocales) {
    const RunResult name = m_fcat.Run(OnExample({"localize", kCompilers, "--locale", "fr-FR"}));
    ASSERT_EQ(name.exitCode, 0) << name.err;
    // Only the first output line is the name, so whatever follows it is left unchecked.
    EXPECT_EQ(name.out.substr(0, name.out.find('\n')), "Compilateurs");
    // A locale with path parts in it is refused with 2. A well-formed locale that the package
    // lacks is treated differently: it falls back to the package's own names.
    EXPECT_EQ(m_fcat.Run(OnExample({"localize", kCompilers, "--locale", "../x"})).exitCode, 2);

    const auto locales = ExamplePackage().parent_path() / "localization/version_locales.xml";
    const RunResult list = m_fcat.Run({"--json", "locales", locales.string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.Json(), nlohmann::json::parse(R"(["en-US", "de-DE", "fr-FR"])"));
}

TEST_F(CliTest, LintNamesTheBrokenFileAndElement) {
    const auto index =
        WriteSmallPackage(R"(<Category id="44444444-4444-4444-4444-444444444444" name="Bad">
    <Criteria><Like field="No.Such.Field" value="x"/></Criteria></Category>)");
    const RunResult result = m_fcat.Run({"--package", index.string(), "lint"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.out.find("cats.xml:8:21: error: Like field=\"No.Such.Field\": unknown field"),
              std::string::npos)
        << result.out;

    // Overwrites the package with the unknown field, so that finding is gone. The new child id is
    // defined nowhere, which must give exactly one finding.
    const auto missingChild =
        WriteSmallPackage(R"(<Category id="55555555-5555-5555-5555-555555555555" name="Parent">
    <ChildCategory id="66666666-6666-6666-6666-666666666666"/></Category>)");
    const RunResult link = m_fcat.Run({"--package", missingChild.string(), "--json", "lint"});
    EXPECT_EQ(link.exitCode, 2);
    ASSERT_EQ(link.Json().size(), 1u) << link.out;
    EXPECT_EQ(link.Json()[0].at("element"), "ChildCategory");

    const RunResult ok = m_fcat.Run(OnExample({"lint"}));
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
}

TEST_F(CliTest, PackAndUnpackRoundTripAndPackedFilesLoad) {
    const auto index = WriteSmallPackage();
    const auto cats = index.parent_path() / "cats.xml";
    const std::string original = ReadFile(cats);
    ASSERT_EQ(m_fcat.Run({"pack", cats.string()}).exitCode, 0);
    const auto packed = index.parent_path() / "cats.xms";
    ASSERT_TRUE(std::filesystem::exists(packed));
    // Rules out a plain copy under the new extension.
    EXPECT_NE(ReadFile(packed), original);

    const auto unpacked = m_scratch.Root() / "back.xml";
    ASSERT_EQ(m_fcat.Run({"unpack", packed.string(), "-o", unpacked.string()}).exitCode, 0);
    EXPECT_EQ(ReadFile(unpacked), original);

    // The index may link the packed file instead.
    std::filesystem::remove(cats);
    std::string text = ReadFile(index);
    // Both names are 8 characters long. If the index did not mention cats.xml, find would return
    // npos and replace would throw.
    text.replace(text.find("cats.xml"), 8, "cats.xms");
    WriteFile(index, text);
    // No earlier run in this test compiled the package, so no saved state can answer; the rules
    // must come from the packed file.
    const RunResult result = m_fcat.Run({"--package", index.string(), "match", "--name", "tool"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(CliTest, CompileReportsCountReleaseDateAndCache) {
    const auto index = WriteSmallPackage();
    const RunResult result = m_fcat.Run({"--package", index.string(), "--json", "compile"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json report = result.Json();
    EXPECT_EQ(report.at("categories"), 2);
    EXPECT_EQ(report.at("basesVersion"), "2025-01-02T03:04:05Z");
    // Both paths are read from the report, so the test checks that the files exist where the
    // program says, without fixing the default locations.
    EXPECT_TRUE(std::filesystem::exists(report.at("cache").get<std::string>()));
    EXPECT_TRUE(std::filesystem::exists(report.at("state").get<std::string>()));
}

}  // namespace
}  // namespace fc::testing
