#pragma once
// A private world for one agent test: the test process moves into a mount namespace of
// its own, mounts a tmpfs there and runs fcatd and every program it tests on it. fcatd
// marks only that tmpfs mount; no mount of the machine is ever marked, and the namespace
// with its mount goes away with the test.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_directory.h"

namespace fc::testing {

// Empty when the machine can run the agent tests, else why not (for GTEST_SKIP).
std::string WhyAgentTestsCannotRun();

struct PolicyText {
    std::string mode = "enforce";
    std::string fail = "allow";
    int deadlineMs = 10'000;
    int workers = 2;
    int queue = 64;
    bool libraries = false;
    std::vector<std::filesystem::path> watch;  // empty: the sandbox's tmpfs
    std::string rules;                         // [[rule]] tables
};

class AgentSandbox {
public:
    // Enters the namespace and mounts the tmpfs; writes the test package (categories
    // "Blocked": File.Name "blocked" or "libblocked.so", or the content of BadScript();
    // "Tools": File.Name "tool") and copies /bin/true there as bin/tool, bin/blocked and
    // bin/steady. Throws std::runtime_error.
    AgentSandbox();
    ~AgentSandbox();  // stops the agent (SIGKILL when it does not stop), unmounts

    const std::filesystem::path& Root() const noexcept { return m_root; }
    std::filesystem::path Bin(const std::string& name) const { return m_root / "bin" / name; }
    std::filesystem::path PolicyFile() const { return m_root / "policy.toml"; }
    std::filesystem::path Socket() const { return m_root / "fcatd.sock"; }

    void WritePolicy(const PolicyText& policy) const;
    // Another tmpfs of the sandbox, mounted at `name` beside the first one.
    std::filesystem::path AddMount(const std::string& name);
    // Starts fcatd on the policy file and waits until its control socket answers.
    void StartAgent(const std::vector<std::string>& extraArguments = {});
    pid_t AgentPid() const noexcept { return m_agent; }
    // SIGTERM and wait; the exit status, or -1 when it had to be killed.
    int StopAgent(std::chrono::seconds patience = std::chrono::seconds(20));
    // For a test that kills it itself.
    void ForgetAgent() noexcept { m_agent = -1; }

    nlohmann::json Ask(const nlohmann::json& request) const;
    nlohmann::json Counters() const { return Ask({{"command", "status"}})["counters"]; }
    // The decision log, one object per line, once it has at least `expected` lines (it is
    // written by a thread of its own) or 10 s have passed.
    std::vector<nlohmann::json> LogLines(std::size_t expected) const;
    std::string AgentErrors() const;

private:
    ScratchDirectory m_scratch;
    std::filesystem::path m_root;
    bool m_mounted = false;
    std::vector<std::filesystem::path> m_extraMounts;
    pid_t m_agent = -1;
};

// posix_spawn + wait: the exit status of the program, or -errno when it could not be run
// (-EPERM when fcatd denied it).
int Exec(const std::filesystem::path& program);

// Runs a command line in a shell; its exit status and standard output.
std::pair<int, std::string> Shell(const std::string& command);

// "#!/bin/sh\nexit 0\n" and a script of the same length that the package knows by hash.
std::string GoodScript();
std::string BadScript();
void WriteFile(const std::filesystem::path& path, const std::string& content, mode_t mode = 0755);

}  // namespace fc::testing
