// End-to-end tests of what the CLI says about files on disk: names that are not UTF-8,
// batches with failing paths, scans that stream, a fake package database, concurrent
// runs over one cache, and the package-side commands' refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <set>
#include <sstream>

#include "cli/fcat_runner.h"
#include "fcat/file_names.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// Builds small trees, packages and a package database in a scratch directory, runs fcat on them
// and checks what it prints and returns. WritePackage turns pairs of name and criteria into a
// package, and JsonLines and Names reduce the output to values that can be compared. Runs of one
// runner share a cache home, so the recompilation tests first make a run that saves a state and
// then change the package. Names that are not UTF-8 appear in an escaped form, which one test
// checks directly and others meet in the output.
constexpr const char* kHelloMd5 = "b1946ac92492d2347c6235b4d2611184";  // "hello\n"
constexpr const char* kHelloSha256 =
    "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";

// Expects one JSON document per line. A newline at the end adds no entry, but an empty line in
// between makes parse throw and fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

void WriteFileIn(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, content);
}

// Takes the category array itself and keeps its order, so callers that do not care about ranking
// have to sort the result.
std::vector<std::string> Names(const nlohmann::json& categories) {
    std::vector<std::string> names;
    for (const auto& category : categories)
        names.push_back(category.at("name"));
    return names;
}

class CliFilesTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};

    // A package whose categories test the given criteria, one category each, named.
    std::filesystem::path WritePackage(
        const std::vector<std::pair<std::string, std::string>>& categories,
        const std::string& directory = "pkg") const {
        // Names and criteria are pasted in as they are, so callers must pass text that is already
        // valid XML.
        std::string xml = "<Categories>\n";
        int number = 0;
        for (const auto& [name, criteria] : categories) {
            char id[40];
            // Ids follow the position in the list: the first category gets
            // 00000001-0000-0000-0000-000000000000. Rewriting a list of the same length therefore
            // keeps the ids and changes only the rules. The id has 36 characters, which with the
            // closing null fits the 40 bytes.
            std::snprintf(id, sizeof id, "%08d-0000-0000-0000-000000000000", ++number);
            xml += "<Category id=\"" + std::string(id) + "\" name=\"" + name + "\">" + criteria +
                   "</Category>\n";
        }
        // Writing to the same directory again replaces the package under the same index path.
        return WriteOneFilePackage(m_scratch.Root() / directory, xml + "</Categories>\n");
    }
};

TEST(FileNames, WrittenFormIsReversibleAndLeavesUsualNamesAlone) {
    struct Case {
        std::string bytes, written;
    };
    // Bytes that are not valid UTF-8 and control characters become \x with two lower-case digits,
    // and a backslash is doubled. Doubling keeps the form reversible: a file really named \x41 is
    // written \\x41 and so is not read back as "A".
    const Case cases[] = {
        {"plain-name.txt", "plain-name.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // valid UTF-8 stays
        {"caf\xE9", "caf\\xe9"},         // Latin-1 byte
        {"back\\slash", "back\\\\slash"},
        {"new\nline\x7F", "new\\x0aline\\x7f"},
        {"\xC0\xAF", "\\xc0\\xaf"},                // overlong "/"
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},       // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // beyond the BMP
        {"trunc\xE2\x82", "trunc\\xe2\\x82"},
        {"\\x41", "\\\\x41"},  // a name that looks escaped already
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fcat::EscapeFileName(c.bytes), c.written) << c.written;
        EXPECT_EQ(fcat::UnescapeFileName(c.written), c.bytes) << c.written;
    }
    // Forms the escaper does not produce: a lone backslash at the end, one digit too few, digits
    // that are not hexadecimal, and an unknown letter. They yield no value instead of a guess.
    for (const char* invalid : {"a\\", "\\x4", "\\xZZ", "\\n"})
        EXPECT_EQ(fcat::UnescapeFileName(invalid), std::nullopt) << invalid;
    // 0xE9 announces a longer sequence, but "!" cannot continue it. Only the bad byte is replaced,
    // and the "!" after it must survive.
    EXPECT_EQ(fcat::Utf16Lossy("caf\xE9!"), u"caf\uFFFD!");
}

// Every file of the tree is in the output, whatever bytes its name holds; the failing
// root is reported in its place and the exit status says so after all results.
TEST_F(CliFilesTest, ScanJsonlListsEveryFileLosslesslyAndFactsFeedBackToMatch) {
    // The bytes EF BF BD are U+FFFD in UTF-8. The rule can match the Latin-1 name because the
    // program sees that name with its bad byte replaced. They stand in an ordinary literal of
    // their own, since raw strings do not read escapes.
    const auto index = WritePackage({
        {"Latin1", R"(<Criteria><Equal field="File.Name" value="caf)"
                   "\xEF\xBF\xBD"
                   R"("/></Criteria>)"},
        {"Scripts", R"(<Criteria><Equal field="File.Format" value="3"/></Criteria>)"},
    });
    const auto tree = m_scratch.Root() / "tree";
    std::filesystem::create_directories(tree / "sub");
    // One name with a byte that is not UTF-8, one with a backslash and one plain. All three get
    // the same "#!" content, so each belongs to "Scripts".
    const std::set<std::string> files = {(tree / "caf\xE9").string(), (tree / "b\\s").string(),
                                         (tree / "sub/run.sh").string()};
    for (const std::string& file : files)
        WriteFile(file, "#!/bin/sh\n");
    const std::string missing = (m_scratch.Root() / "no-such-dir").string();

    const RunResult scan = m_fcat.Run(
        {"--package", index.string(), "scan", "--jsonl", "--facts", tree.string(), missing});
    EXPECT_EQ(scan.exitCode, 2) << scan.err;
    const auto lines = JsonLines(scan.out);
    // Three files and one line for the root that does not exist.
    ASSERT_EQ(lines.size(), 4u) << scan.out;
    std::set<std::string> seen;
    std::string facts;
    for (const auto& line : lines) {
        // Paths are turned back into raw bytes before they are compared with the names created
        // above, which proves that nothing was lost in the output.
        const auto path = fcat::UnescapeFileName(line.at("path").get<std::string>());
        ASSERT_TRUE(path.has_value());
        // The failing root has an error in place of facts, so it must be skipped before facts is
        // read.
        if (*path == missing) {
            EXPECT_TRUE(line.contains("error"));
            continue;
        }
        seen.insert(*path);
        facts += line.at("facts").dump() + "\n";
    }
    EXPECT_EQ(seen, files);
    EXPECT_EQ(lines.back().at("path"), missing);  // after the tree, as given

    // The line is searched for by its escaped ending, because the order of files within the tree
    // is not assumed. In a generic lambda the type of line is dependent, so the call to get needs
    // the word template.
    const auto latin1 = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line["path"] == "caf\\xe9" ||
               line["path"].template get<std::string>().ends_with("/caf\\xe9");
    });
    ASSERT_NE(latin1, lines.end());
    EXPECT_EQ(Names(latin1->at("categories")), (std::vector<std::string>{"Latin1", "Scripts"}));

    // The facts are a match --jsonl description: the same categories come back.
    const RunResult match = m_fcat.Run({"--package", index.string(), "match", "--jsonl"}, facts);
    ASSERT_EQ(match.exitCode, 0) << match.err << match.out;
    const auto results = JsonLines(match.out);
    ASSERT_EQ(results.size(), 3u);
    // Advances only on lines without an error: the failing root fed no facts to match, so the 3
    // results pair up with 3 of the 4 scan lines.
    std::size_t row = 0;
    for (const auto& line : lines) {
        if (!line.contains("error")) {
            EXPECT_EQ(results[row++].at("categories"), line.at("categories")) << line.dump();
        }
    }

    // Tables and JSON documents carry the name in its written form as well.
    const RunResult text = m_fcat.Run({"--package", index.string(), "scan", tree.string()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("caf\\xe9"), std::string::npos) << text.out;
    const RunResult json =
        m_fcat.Run({"--package", index.string(), "--json", "scan", "--summary", tree.string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.Json().at("files").size(), 3u);
    // The summary counts a file under each category it matches. Counting only the best one would
    // give "Scripts" 2, because "Latin1" comes first for the third file.
    EXPECT_EQ(json.Json().at("summary").front().at("files"), 3);  // Scripts
}

TEST_F(CliFilesTest, ScanExcludesByNameAndByPath) {
    const auto index =
        WritePackage({{"Any", R"(<Criteria><Like field="File.Name" value="*"/></Criteria>)"}});
    const auto tree = m_scratch.Root() / "tree";
    for (const char* file :
         {"keep.sh", "skip.txt", "cache/skip.sh", "deep/cache/kept.sh", "deep/also/keep.sh"})
        WriteFileIn(tree / file, "x\n");
    // The pattern without a slash is tested against names, the absolute one against paths. So
    // cache/skip.sh goes with its directory, while deep/cache/kept.sh stays although its directory
    // has the same name.
    const RunResult scan =
        m_fcat.Run({"--package", index.string(), "scan", "--jsonl", "--exclude", "*.txt",
                    "--exclude", tree.string() + "/cache", tree.string()});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    std::set<std::string> seen;
    for (const auto& line : JsonLines(scan.out))
        seen.insert(std::filesystem::path(line.at("path").get<std::string>())
                        .lexically_relative(tree)
                        .string());
    EXPECT_EQ(seen, (std::set<std::string>{"keep.sh", "deep/cache/kept.sh", "deep/also/keep.sh"}));
}

// A tmpfs mounted inside the tree, in a mount namespace of the run's own.
TEST_F(CliFilesTest, OneFileSystemStaysOnTheRootsFileSystem) {
    // Tries the same kind of namespace first: -r maps the user to root inside it and -m gives it
    // private mounts. Where the system forbids this the test is skipped, not failed.
    if (std::system("unshare -rm true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespaces here";
    const auto index =
        WritePackage({{"Any", R"(<Criteria><Like field="File.Name" value="*"/></Criteria>)"}});
    const auto tree = m_scratch.Root() / "tree";
    WriteFileIn(tree / "outside", "x\n");
    std::filesystem::create_directories(tree / "mnt");
    const std::string mount = (tree / "mnt").string();
    // With sh -c, the words after the script become $0 and $@, so the final exec starts the
    // wrapped command with its arguments unchanged. The tmpfs lives in that run's mount namespace
    // and vanishes with it, so each run mounts and fills its own.
    m_fcat.SetWrapper("unshare -rm sh -c 'mount -t tmpfs tmpfs " + mount + " && echo x > " + mount +
                      "/inside && exec \"$0\" \"$@\"'");
    const auto scanned = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"--package", index.string(), "scan", "--jsonl"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(tree.string());
        const RunResult scan = m_fcat.Run(arguments);
        EXPECT_EQ(scan.exitCode, 0) << scan.err;
        std::set<std::string> names;
        for (const auto& line : JsonLines(scan.out))
            names.insert(std::filesystem::path(line.at("path").get<std::string>()).filename());
        return names;
    };
    // Without the option both files must appear, which proves that the mount worked. Otherwise the
    // next check would pass on an empty directory.
    EXPECT_EQ(scanned({}), (std::set<std::string>{"inside", "outside"}));
    EXPECT_EQ(scanned({"--one-file-system"}), (std::set<std::string>{"outside"}));
}

TEST_F(CliFilesTest, FileinfoReportsEachFailingPathAndGoesOn) {
    const auto file = m_scratch.Root() / "run.sh";
    WriteFile(file, "#!/bin/sh\n");
    const auto latin1 = m_scratch.Root() / "caf\xE9";
    WriteFile(latin1, "x");
    const std::string directory = m_scratch.Root().string(),
                      missing = (m_scratch.Root() / "missing").string();

    // The two paths that fail stand between and before good ones, so the results show that the
    // command goes on after each failure and keeps the order given.
    const RunResult json =
        m_fcat.Run({"--json", "fileinfo", directory, file.string(), missing, latin1.string()});
    EXPECT_EQ(json.exitCode, 2);
    const nlohmann::json list = json.Json();
    ASSERT_EQ(list.size(), 4u) << json.out;
    EXPECT_EQ(list[0].at("path"), directory);
    EXPECT_NE(list[0].at("error").get<std::string>().find("directory"), std::string::npos);
    EXPECT_EQ(list[1].at("File.Format"), 3);
    EXPECT_EQ(list[2].at("path"), missing);
    EXPECT_TRUE(list[2].contains("error"));
    EXPECT_EQ(list[3].at("File.Name"), "caf\\xe9");

    const RunResult text = m_fcat.Run({"fileinfo", directory, file.string(), missing});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_NE(text.out.find("run.sh"), std::string::npos);
    // The missing path begins with the directory's path, so the colon and space are needed to tell
    // the directory's own message from the other one. In text form errors go to standard error,
    // while the JSON form keeps them in the list.
    EXPECT_NE(text.err.find(directory + ": "), std::string::npos) << text.err;
    EXPECT_NE(text.err.find(missing + ": "), std::string::npos) << text.err;
}

// The package database comes from $DPKG_ADMINDIR; digests that rules test are computed
// even when nothing is printed of them.
TEST_F(CliFilesTest, ScanMatchesOnTestedDigestsAndTheFakePackageDatabase) {
    const auto tree = m_scratch.Root() / "tree";
    WriteFileIn(tree / "tool", "hello\n");
    WriteFile(tree / "edited", "changed\n");
    const auto dpkg = m_scratch.Root() / "dpkg";
    std::filesystem::create_directories(dpkg / "info");
    // The version carries the epoch "2:", but the "Owned" rule below tests for 1.5-1, so the match
    // also shows that the epoch is dropped.
    WriteFile(dpkg / "status", "Package: tools\nStatus: install ok installed\nVersion: 2:1.5-1\n");
    WriteFile(dpkg / "info/tools.list",
              (tree / "tool").string() + "\n" + (tree / "edited").string() + "\n");
    // The checksum list names files without the leading slash, whereas the file list has absolute
    // paths.
    const std::string relative = tree.string().substr(1);
    // Both files are recorded with the digest of "hello\n". The file "edited" holds other content,
    // so it is owned by the package but differs from its record.
    WriteFile(dpkg / "info/tools.md5sums", std::string(kHelloMd5) + "  " + relative + "/tool\n" +
                                               kHelloMd5 + "  " + relative + "/edited\n");
    m_fcat.SetEnvironment("DPKG_ADMINDIR", dpkg.string());

    const auto index = WritePackage({
        {"ByMd5", std::string(R"(<Criteria><Equal field="File.Md5Hash" value=")") + kHelloMd5 +
                      R"("/></Criteria>)"},
        {"BySha256", std::string(R"(<Criteria><Equal field="File.Sha256Hash" value=")") +
                         kHelloSha256 + R"("/></Criteria>)"},
        {"Intact", R"(<Criteria><FlagSet field="Signature.Flags" value="4"/></Criteria>)"},
        {"Owned", R"(<Criteria><AndN><Equal field="Package.Name" value="tools"/>)"
                  R"(<Equal field="Product.Version" value="1.5-1"/></AndN></Criteria>)"},
    });
    const RunResult scan =
        m_fcat.Run({"--package", index.string(), "scan", "--jsonl", tree.string()});
    ASSERT_EQ(scan.exitCode, 0) << scan.err << scan.out;
    const auto lines = JsonLines(scan.out);
    ASSERT_EQ(lines.size(), 2u);
    // The file that differs keeps only its owner: neither digest rule matches it, and it lacks the
    // flag that "Intact" tests.
    EXPECT_EQ(Names(lines[0].at("categories")), (std::vector<std::string>{"Owned"}));  // edited
    EXPECT_FALSE(lines[0].contains("facts"));
    std::vector<std::string> tool = Names(lines[1].at("categories"));
    // Sorted because all four rules match and their ranking is not what this test is about.
    std::sort(tool.begin(), tool.end());
    EXPECT_EQ(tool, (std::vector<std::string>{"ByMd5", "BySha256", "Intact", "Owned"}));
}

// Processes started together over one cache, right after the package changed: one
// compiles, the others wait for it instead of failing with a sharing violation.
TEST_F(CliFilesTest, ConcurrentRunsOverOneCacheAllSucceed) {
    // Many categories give the compilation some length, so that runs started together are likely
    // to overlap.
    std::vector<std::pair<std::string, std::string>> categories;
    for (int i = 0; i < 1500; ++i)
        categories.push_back(
            {"C" + std::to_string(i), "<Criteria><OrN><Equal field=\"File.Name\" value=\"n" +
                                          std::to_string(i) +
                                          "\"/><Like field=\"File.Path\" value=\"/opt/*/x" +
                                          std::to_string(i) + "\"/></OrN></Criteria>"});
    const auto index = WritePackage(categories);
    const std::string cache = (m_scratch.Root() / "shared.cache").string();
    // Each runner has a home of its own, so the cache named on the command line is the one they
    // are made to share.
    std::vector<std::unique_ptr<FcatRunner>> runners;
    for (int i = 0; i < 4; ++i)
        runners.push_back(
            std::make_unique<FcatRunner>(m_scratch.Root() / ("home" + std::to_string(i))));
    // The first round starts without a cache. The second rewrites one category, so all four runs
    // find a cache that no longer fits the package.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            categories.front().second =
                R"(<Criteria><Equal field="File.Name" value="n0-new"/></Criteria>)";
            WritePackage(categories);
        }
        // "n0-new" exists only after the rewrite, so a run that answered from the old cache would
        // end in 1.
        const std::string name = round == 0 ? "n7" : "n0-new";
        std::vector<std::future<RunResult>> runs;
        for (const auto& runner : runners)
            runs.push_back(std::async(std::launch::async, [&, r = runner.get()] {
                return r->Run({"--package", index.string(), "--cache", cache, "--json", "match",
                               "--name", name});
            }));
        for (auto& run : runs) {
            const RunResult result = run.get();
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err.find("0x80010104"), std::string::npos) << result.err;
        }
    }
}

TEST_F(CliFilesTest, AnUnwritableCacheFallsBackToAPrivateOne) {
    const auto index = WritePackage(
        {{"Tools", R"(<Criteria><Equal field="File.Name" value="tool"/></Criteria>)"}});
    // A regular file stands where the cache's directory should be. Opening a path below it fails
    // for root too, which a directory without write permission would not ensure.
    const auto blocker = m_scratch.Root() / "not-a-directory";
    WriteFile(blocker, "");
    const RunResult result =
        m_fcat.Run({"--package", index.string(), "--cache", (blocker / "x.cache").string(), "match",
                    "--name", "tool"});
    // The run still finds its category; the lost cache shows up only as a note on standard error.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("private temporary cache"), std::string::npos) << result.err;
}

// rsync -a and tar x keep old time stamps: content decides whether to compile again.
TEST_F(CliFilesTest, ChangedContentWithAnOldTimeStampIsCompiledAgain) {
    const auto index =
        WritePackage({{"Old", R"(<Criteria><Equal field="File.Name" value="old"/></Criteria>)"}});
    const auto cats = index.parent_path() / "cats.xml";
    const auto match = [&](const char* name) {
        return m_fcat.Run({"--package", index.string(), "match", "--name", name}).exitCode;
    };
    ASSERT_EQ(match("old"), 0);
    // One day before the first version was written, taken before the rewrite changes the stamp.
    const auto stamp = std::filesystem::last_write_time(cats) - std::chrono::hours(24);
    WritePackage({{"New", R"(<Criteria><Equal field="File.Name" value="new"/></Criteria>)"}});
    std::filesystem::last_write_time(cats, stamp);
    // Both files now look older than the state saved by the first run, so a check by time alone
    // would answer with the old rules.
    std::filesystem::last_write_time(index, stamp);
    EXPECT_EQ(match("new"), 0);
    EXPECT_EQ(match("old"), 1);
}

TEST_F(CliFilesTest, PackRefusesPackedInputAndExistingOutputWithoutForce) {
    const auto index =
        WritePackage({{"Tools", "<Criteria><Equal field=\"File.Name\" value=\"t\"/></Criteria>"}});
    const auto cats = index.parent_path() / "cats.xml", packed = index.parent_path() / "cats.xms";
    ASSERT_EQ(m_fcat.Run({"pack", cats.string()}).exitCode, 0);
    const std::string first = ReadFile(packed);

    // The output name is new, so the refusal can only come from the input being packed.
    const RunResult again =
        m_fcat.Run({"pack", packed.string(), "-o", (m_scratch.Root() / "twice.xms").string()});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("packed already"), std::string::npos) << again.err;

    // Without -o the output is cats.xms next to the input, which the first pack already created.
    const RunResult exists = m_fcat.Run({"pack", cats.string()});
    EXPECT_EQ(exists.exitCode, 2);
    EXPECT_NE(exists.err.find("--force"), std::string::npos) << exists.err;
    // The added newline changes the input, so different packed bytes afterwards prove that --force
    // really replaced the file.
    WriteFile(cats, ReadFile(cats) + "\n");
    EXPECT_EQ(m_fcat.Run({"pack", "--force", cats.string()}).exitCode, 0);
    EXPECT_NE(ReadFile(packed), first);
    EXPECT_EQ(m_fcat.Run({"unpack", packed.string()}).exitCode, 2);  // cats.xml exists
}

TEST_F(CliFilesTest, AMissingLocaleFallsBackToThePackagesOwnNamesAndLocalesChecksItsFile) {
    constexpr const char* compilers = "db3cf2d9-e45b-5c7b-8d19-99bc403c7355";
    const std::string package = ExamplePackage().string();
    // An unknown locale is no error: the package's own name is printed with exit 0, and standard
    // error names the locale that was not found.
    const RunResult localize =
        m_fcat.Run({"--package", package, "localize", compilers, "--locale", "xx-XX"});
    EXPECT_EQ(localize.exitCode, 0) << localize.err;
    EXPECT_EQ(localize.out.substr(0, localize.out.find('\n')), "Compilers");
    EXPECT_NE(localize.err.find("xx-XX"), std::string::npos);

    const RunResult match = m_fcat.Run(
        {"--package", package, "--json", "match", "--name", "gcc-12", "--locale", "xx-XX"});
    EXPECT_EQ(match.exitCode, 0) << match.err;
    EXPECT_EQ(match.Json()["categories"][0]["name"], "Compilers");

    // The package index is a readable file, but it lists no locales. That must be an error and not
    // an empty list.
    const RunResult locales = m_fcat.Run({"locales", package});
    EXPECT_EQ(locales.exitCode, 2);
    EXPECT_NE(locales.err.find("no version locales"), std::string::npos) << locales.err;
}

}  // namespace
}  // namespace fc::testing
