// Options that read a value: a value that does not read is refused, naming the form
// expected; values in every accepted form are taken.

#include <gtest/gtest.h>

#include "cli/fcat_runner.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

// Gives match good and bad option values and checks the exit status and the message. A table
// drives one run per row against the example package, with a program name that has no category: an
// accepted value therefore ends in exit 1, a refused one in 2. A last run passes a bad value
// through --jsonl, where the complaint appears on standard output instead of standard error.
class OptionValuesTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    FcatRunner m_fcat{m_scratch.Root() / "cache-home"};
};

TEST_F(OptionValuesTest, ValuesThatDoNotReadAreRefusedWithTheExpectedForm) {
    struct OptionCase {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;  // on stderr; null: nothing
    };
    // -1 and 4294967296 lie just outside the range 0 to 4294967295. The last three rows show that
    // a hexadecimal number, a leading zero and a version with a suffix are accepted.
    const OptionCase cases[] = {
        {{"--product-version", "foo"}, 2, "'foo' is not a version"},
        {{"--file-version", ""}, 2, "is not a version"},
        {{"--signature-flags", "heavy"}, 2, "'heavy' is not a number from 0 to 4294967295"},
        {{"--rep-status", "-1"}, 2, "is not a number"},
        {{"--domain", "4294967296"}, 2, "is not a number"},
        {{"--category-id", "xyz"}, 2, "expected 36 characters"},
        {{"--interface", "x"}, 2, "'x' is not a whole number from 1 to 5"},
        {{"--view-size", "0"}, 2, "'0' is not a whole number from 1 to 4294967295"},
        {{"-v", "loud"}, 2, "'loud' is not one of 300 (failures)"},
        {{"--signature-flags", "0x10"}, 1, nullptr},
        {{"--file-format", "010"}, 1, nullptr},
        {{"--product-version", "2.36.1-8"}, 1, nullptr},
    };
    for (const OptionCase& c : cases) {
        std::vector<std::string> arguments = {"--package", ExamplePackage().string(), "match",
                                              "--name", "no-such-program"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = m_fcat.Run(arguments);
        // The message prints the first two arguments, so each row must have at least two.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << " " << c.arguments[1] << "\n"
                                               << result.err;
        if (c.says) {
            EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        }
    }
    const RunResult batch = m_fcat.Run({"--package", ExamplePackage().string(), "match", "--jsonl"},
                                       "{\"product-version\": \"twelve\"}\n");
    EXPECT_EQ(batch.exitCode, 2);
    EXPECT_NE(batch.out.find("'twelve' is not a version"), std::string::npos) << batch.out;
}

}  // namespace
}  // namespace fc::testing
