// The fcat program under failure: a damaged cache, output that cannot be written, option
// values out of range, and an allocation failing anywhere in a run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/fcat_runner.h"
#include "support/sanitizers.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// Puts the fcat program into failing surroundings and checks that it answers with an error message
// and exit code 2, or recovers with the right output. The fixture writes a package with two
// categories, On points a command at that package and at one cache file in the scratch directory,
// and RunWith runs the program through the shell to tell a signal from an exit. Commands of one
// test share the cache, so a first run has to compile it before later runs can damage it or depend
// on it.
struct ShellResult {
    bool signaled = false;
    int exitCode = -1;
    std::string out, err;
};

class CliReliabilityTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};

    std::filesystem::path WritePackage() const {
        return WriteOneFilePackage(m_scratch.Root() / "pkg", R"(<Categories>
  <Category id="11111111-1111-1111-1111-111111111111" name="Tools" description="Named tool">
    <Criteria weight="5"><Equal field="File.Name" value="tool"/></Criteria>
  </Category>
  <Category id="22222222-2222-2222-2222-222222222222" name="Unowned" description="No package">
    <Criteria weight="7"><Equal field="Signature.Flags" value="0"/></Criteria>
  </Category>
</Categories>
)");
    }

    std::vector<std::string> On(const std::filesystem::path& index,
                                std::vector<std::string> arguments) const {
        // The cache gets a fixed path because the tests change c.cache and remove c.cache.state by
        // name.
        const auto cache = (m_scratch.Root() / "c.cache").string();
        arguments.insert(arguments.begin(), {"--package", index.string(), "--cache", cache});
        return arguments;
    }

    // Runs fcat with extra environment variables, telling a signal from an exit.
    ShellResult RunWith(const std::string& environment, const std::vector<std::string>& arguments,
                        const std::string& input = {}) const {
        const auto dir = m_scratch.Root();
        // Input comes from a file even when it is empty, so the program cannot wait on a terminal.
        WriteFile(dir / "in", input);
        // The environment text goes in unquoted, since it may hold several assignments; callers
        // quote the values. Set in front of the command, the variables reach the program and not
        // the shell, which keeps the allocation shim out of the shell.
        std::string command = "XDG_CACHE_HOME=" + ShellQuote((dir / "cache-home").string()) + " " +
                              environment + " " + ShellQuote(FCAT_CLI_PATH);
        for (const std::string& argument : arguments)
            command += " " + ShellQuote(argument);
        command += " <" + ShellQuote((dir / "in").string()) + " >" +
                   ShellQuote((dir / "out").string()) + " 2>" + ShellQuote((dir / "err").string());
        // The shell reports a signal of the program as a status above 128.
        const int status = std::system(command.c_str());
        ShellResult result;
        // A shell that replaces itself with the program passes the signal on directly; one that
        // waits for it exits with 128 plus the signal number, such as 139 for SIGSEGV (11).
        result.signaled = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(dir / "out");
        result.err = ReadFile(dir / "err");
        return result;
    }
};

TEST_F(CliReliabilityTest, DamagedCacheIsCompiledAgainOrReportedWhenThePackageIsGone) {
    const auto index = WritePackage();
    const auto match = On(index, {"--json", "match", "--name", "tool"});
    const RunResult first = m_fcat.Run(match);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto cache = m_scratch.Root() / "c.cache";
    // Flips one bit of the byte at offset 40 in place. Reading moves the position on, hence the
    // second seek before writing. A second call on the same file would restore the byte, so the
    // cache must be compiled again between two calls.
    const auto damage = [&] {
        std::fstream io(cache, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(40);
        const char byte = static_cast<char>(io.get() ^ 0x10);
        io.seekp(40);
        io.put(byte);
    };

    damage();
    const RunResult again = m_fcat.Run(match);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // The result is the same as before the damage; the notice goes to stderr, so stdout still
    // parses as JSON.
    EXPECT_EQ(again.Json(), first.Json());
    EXPECT_NE(again.err.find("is damaged (0x80000069 (Bases corrupted)); compiling it again"),
              std::string::npos)
        << again.err;

    // Compiled again, the cache serves alone once more; damaged without a package, it says so.
    std::filesystem::rename(index.parent_path(), m_scratch.Root() / "moved");
    // With the package moved away, success shows that the new cache was written to disk and not
    // just used in memory.
    EXPECT_EQ(m_fcat.Run(match).exitCode, 0);
    damage();
    const RunResult gone = m_fcat.Run(match);
    EXPECT_EQ(gone.exitCode, 2);
    // Without a package nothing can be compiled again, and no partial result may be printed.
    EXPECT_TRUE(gone.out.empty()) << gone.out;
    EXPECT_NE(gone.err.find("c.cache is damaged (0x80000069 (Bases corrupted)) and there is no "
                            "package at"),
              std::string::npos)
        << gone.err;
}

TEST_F(CliReliabilityTest, FailuresOfInputAndOutputAreErrors) {
    const auto index = WritePackage();
    // Compiles first, so that the cases for categories and match fail through their streams and
    // not for want of a cache.
    ASSERT_EQ(m_fcat.Run(On(index, {"compile"})).exitCode, 0);
    // Writes to /dev/full fail as on a full disk. The redirect "</" opens the root directory as
    // stdin, which works, but reading from it fails. Redirects are shell syntax and are added
    // unquoted.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string redirect;
        const char* message;
    } const cases[] = {
        {"stdout on a full disk", On(index, {"--json", "categories"}), ">/dev/full",
         "cannot write the output"},
        {"jsonl results on a full disk", On(index, {"match", "--jsonl"}), ">/dev/full",
         "cannot write the output"},
        {"stdin that cannot be read", On(index, {"match", "--jsonl"}), "</",
         "cannot read the descriptions from stdin"},
        {"a view size of 0", On(index, {"--view-size", "0", "compile"}), ">/dev/null",
         "--view-size: '0' is not a whole number from 1 to 4294967295"},
        {"an empty index file", {"--package", "EMPTY", "compile"}, ">/dev/null", "is empty"},
    };
    // The word EMPTY in the last case stands for this path and is replaced in the loop.
    const auto empty = m_scratch.Root() / "empty.xml";
    WriteFile(empty, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "EMPTY")
                argument = empty.string();
        std::string command =
            "XDG_CACHE_HOME=" + ShellQuote((m_scratch.Root() / "cache-home").string()) + " " +
            ShellQuote(FCAT_CLI_PATH);
        for (const std::string& argument : arguments)
            command += " " + ShellQuote(argument);
        const auto err = m_scratch.Root() / "err";
        const bool readsStdin = c.redirect.starts_with("<");
        command += " " + (readsStdin ? c.redirect + " >/dev/null" : c.redirect) + " 2>" +
                   ShellQuote(err.string());
        // The body of a here-document starts on the line after the command, so this must be added
        // last. It gives match a description to work on, so that there are results to write; the
        // quoted EOF keeps the shell from expanding it.
        if (!readsStdin)
            command += " <<'EOF'\n{\"name\":\"tool\"}\nEOF\n";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(ReadFile(err).find(c.message), std::string::npos) << ReadFile(err);
    }
}

// An allocation failing at any point of a run (the k-th of the run, through an LD_PRELOAD
// shim) never ends the program by a signal, and a run that exits 0 wrote everything. The
// k are a fixed sample over the run: the first ones (option parsing, loading the module)
// and an even spread to the end.
TEST_F(CliReliabilityTest, AnAllocationFailingAnywhereIsAnErrorNeverACrash) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's own allocator cannot be shimmed";
    const auto index = WritePackage();
    const auto tree = m_scratch.Root() / "tree";
    std::filesystem::create_directories(tree);
    WriteFile(tree / "tool", "plain data\n");
    WriteFile(tree / "run.sh", "#!/bin/sh\n");
    // The first description fits Tools by name, the second Unowned by its flags.
    const std::string jsonl = "{\"name\":\"tool\"}\n{\"name\":\"x\",\"signature-flags\":0}\n";
    ASSERT_EQ(m_fcat.Run(On(index, {"compile"})).exitCode, 0);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        bool compiles;  // removes the state first
        int samples;
    } const cases[] = {
        {"compile", On(index, {"--json", "compile"}), "", true, 48},
        {"match --jsonl", On(index, {"match", "--jsonl"}), jsonl, false, 48},
        {"scan", On(index, {"--json", "scan", "--jobs", "1", tree.string()}), "", false, 8},
    };
    const std::string shim = "LD_PRELOAD=" + ShellQuote(FCAT_ALLOCATION_FAILURE_SHIM);
    const auto counted = m_scratch.Root() / "allocations";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the counting run and before each failing one, so that they start from the
        // same state and the k-th allocation falls at a comparable point.
        const auto reset = [&] {
            if (c.compiles)
                std::filesystem::remove(m_scratch.Root() / "c.cache.state");
        };
        reset();
        // FCAT_FAIL_ALLOCATION is not set here, which the shim reads as 0, so no call fails. This
        // run gives both the number of allocations and the output to compare with.
        const ShellResult intact = RunWith(
            shim + " FCAT_COUNT_ALLOCATIONS=" + ShellQuote(counted.string()), c.arguments, c.input);
        ASSERT_EQ(intact.exitCode, 0) << intact.err;
        const long total = std::stol(ReadFile(counted));
        // With a small total the spread would fall together with the first eight and test little.
        ASSERT_GT(total, 100);

        std::set<long> ks;
        for (long k = 1; k <= 8; ++k)
            ks.insert(k);
        // For a total of 4800 and 48 samples this gives 1, 101, 201 and so on up to 4701. As i
        // stays below samples, k does not exceed the total. The set drops values that are already
        // among the first eight.
        for (int i = 0; i < c.samples; ++i)
            ks.insert(1 + total * i / c.samples);
        for (const long k : ks) {
            reset();
            const ShellResult run =
                RunWith(shim + " FCAT_FAIL_ALLOCATION=" + std::to_string(k), c.arguments, c.input);
            SCOPED_TRACE("k=" + std::to_string(k) + "\n" + run.err);
            ASSERT_FALSE(run.signaled);
            // Exit code 0 is allowed because the program may get by without the failed allocation.
            // Exit code 1 is not: the intact run ended with 0, so 1 would pass a failure off as a
            // result.
            ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2) << run.exitCode;
            if (run.exitCode == 0) {
                // Equal output rules out a run that lost a part of its results and still reported
                // success.
                EXPECT_EQ(run.out, intact.out);
            } else {
                // The message may stand on stderr or, for JSON output, as an "error" member on
                // stdout.
                EXPECT_TRUE(run.err.find("fcat: ") != std::string::npos ||
                            run.out.find("\"error\"") != std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace fc::testing
