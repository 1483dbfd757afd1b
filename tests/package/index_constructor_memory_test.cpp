// Hostile packages under an address-space limit: a 100 MB list or attribute must end the
// reading with the refusal's result code, not with exhausted memory. Each case runs in a
// child process, since a lowered limit cannot be raised again.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "index_builder.h"
#include "support/sanitizers.h"

namespace fc::testing {
namespace {

constexpr std::size_t kHostileBytes = 100u << 20;
// Room on top of what the process holds already: expat alone holds a 100 MB token up to
// about four times over while its buffer and its value pool grow; building the hostile
// list or converting the attribute would take far more.
constexpr rlim_t kHeadroomBytes = 640u << 20;

rlim_t AddressSpaceInUse() {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Reads the category file in a child limited to what it holds plus the headroom; the
// child's exit status says whether the reading ended with `expected`.
::testing::AssertionResult EndsWithUnderLimit(const std::string& content, oqa::result_t expected) {
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        int code = 3;
        {
            // The host's scratch directory, with the 100 MB file, goes before the child
            // exits: _exit runs no destructors.
            TestHost host;
            const rlimit limit{AddressSpaceInUse() + kHeadroomBytes,
                               AddressSpaceInUse() + kHeadroomBytes};
            if (::setrlimit(RLIMIT_AS, &limit) == 0) {
                const auto built = BuildIndex(host, {{"hostile.xml", content}});
                code = built->result == expected ? 0 : built->result == oqa::eOutOfMemory ? 1 : 2;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "waitpid failed";
    if (WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "child ended by signal " << WTERMSIG(status);
    switch (WEXITSTATUS(status)) {
        case 0:
            return ::testing::AssertionSuccess();
        case 1:
            return ::testing::AssertionFailure() << "ran out of memory";
        case 3:
            return ::testing::AssertionFailure() << "setrlimit failed";
        default:
            return ::testing::AssertionFailure() << "ended with another code";
    }
}

std::string InCategory(const std::string& body) {
    return "<Category id=\"" + Id('a') + "\"><Criteria>" + body + "</Criteria></Category>";
}

TEST(BoundedMemoryTest, HundredMegabyteListsAndAttributesEndWithACode) {
    if (kSanitized)
        GTEST_SKIP() << "an address-space limit does not work with a sanitizer's shadow memory";

    std::string list;
    list.reserve(kHostileBytes + 128);
    list = R"(<In field="File.Sha256Hash" value=")";
    const std::string member = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8, ";
    while (list.size() < kHostileBytes)
        list += member;
    list += R"("/>)";
    EXPECT_TRUE(EndsWithUnderLimit(InCategory(list), oqa::eInvalidArgument)) << "In list";
    list.clear();
    list.shrink_to_fit();

    std::string value = R"(<Equal field="File.Name" value=")";
    value.append(kHostileBytes, 'a');
    value += R"("/>)";
    EXPECT_TRUE(EndsWithUnderLimit(InCategory(value), oqa::eInvalidArgument)) << "attribute";
}

}  // namespace
}  // namespace fc::testing
