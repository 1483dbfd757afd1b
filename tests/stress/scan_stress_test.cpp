// fcat scan with many worker threads over a tree of small files, compiled and then
// restored: under the thread sanitizer of the tsan preset, any race ends the program
// (halt_on_error), so the exit status is the verdict.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

constexpr int kFiles = 300;

TEST(ScanStress, SixteenWorkersAnswerEveryFileOfATreeTwice) {
    ScratchDirectory scratch;
    const auto tree = scratch.Root() / "tree";
    for (int i = 0; i < kFiles; ++i) {
        const auto dir = tree / ("d" + std::to_string(i % 7));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / ("f" + std::to_string(i) + (i % 3 ? ".sh" : ""))) << "#!/bin/sh\n";
    }
    const auto out = scratch.Root() / "out";
    const std::string command = "XDG_CACHE_HOME='" + (scratch.Root() / "home").string() +
                                "' '" FCAT_CLI_PATH "' --package '" FCAT_SOURCE_DIR
                                "/examples/packages/linux/index.xml' scan --jsonl "
                                "--jobs 16 '" +
                                tree.string() + "' >'" + out.string() + "'";
    for (const char* run : {"compiled", "restored"}) {
        SCOPED_TRACE(run);
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        std::ifstream lines(out);
        int answered = 0;
        for (std::string line; std::getline(lines, line);)
            answered += line.find("\"categories\"") != std::string::npos;
        EXPECT_EQ(answered, kFiles);
    }
}

}  // namespace
}  // namespace fc::testing
