// fcatd end to end: each test runs the agent and the programs it judges inside a private
// mount namespace, on a tmpfs mounted there (see agent_sandbox.h).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include "agent/agent_sandbox.h"

namespace fc::testing {
namespace {

// The policies name the category by its name, so finding this id in the log shows that the agent
// resolved the name through the package.
constexpr const char* kBlocked = "11111111-1111-1111-1111-111111111111";

// The first and sole rule of the default policy, hence the rule number 1 expected in the log.
// "tool" and "steady" match no rule here and run by default.
const std::string kDenyBlocked = R"(
[[rule]]
action = "deny"
categories = ["Blocked"]
)";

// Each test gets a fresh sandbox, with no agent running yet: a test first adds the files or mounts
// it needs, then calls Start. A skip in SetUp keeps GoogleTest from running the test body, so
// Sandbox() is not reached with a null pointer.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyAgentTestsCannotRun(); !why.empty())
            GTEST_SKIP() << why;
        m_sandbox = std::make_unique<AgentSandbox>();
    }
    // Destroying the sandbox stops an agent that still runs, so a test need not end with
    // StopAgent. After a skip the pointer is null and reset does nothing.
    void TearDown() override { m_sandbox.reset(); }

    AgentSandbox& Sandbox() { return *m_sandbox; }

    // The policy must be on disk before fcatd starts, and StartAgent returns once the control
    // socket answers, so an exec right after this call meets a running agent. A test may call it
    // again after StopAgent.
    void Start(const PolicyText& policy, const std::vector<std::string>& arguments = {}) {
        Sandbox().WritePolicy(policy);
        Sandbox().StartAgent(arguments);
    }

    // What a test does not change keeps the PolicyText defaults: enforce mode, fail = allow, a 10
    // s deadline, 2 workers, a queue of 64 and libraries off.
    static PolicyText Enforcing(std::string rules = kDenyBlocked) {
        PolicyText policy;
        policy.rules = std::move(rules);
        return policy;
    }

    std::unique_ptr<AgentSandbox> m_sandbox;
};

TEST_F(AgentTest, AnAllowedProgramRunsADeniedOneGetsEpermAndTheDenyIsLogged) {
    Start(Enforcing());
    EXPECT_EQ(Exec(Sandbox().Bin("tool")), 0);
    EXPECT_EQ(Exec(Sandbox().Bin("blocked")), -EPERM);
    EXPECT_EQ(Exec(Sandbox().Bin("steady")), 0);  // no rule names it: the default

    // Three programs ran, yet one line is expected: allowed runs are not logged. The ASSERT on the
    // size also guards lines[0] when the log stays empty for the whole wait.
    const auto lines = Sandbox().LogLines(1);
    ASSERT_EQ(lines.size(), 1u) << Sandbox().AgentErrors();
    const nlohmann::json& deny = lines[0];
    EXPECT_EQ(deny["decision"], "deny");
    EXPECT_EQ(deny["mode"], "enforce");
    EXPECT_EQ(deny["event"], "exec");
    EXPECT_EQ(deny["path"], Sandbox().Bin("blocked").string());
    EXPECT_EQ(deny["categories"][0]["id"], kBlocked);
    EXPECT_EQ(deny["categories"][0]["name"], "Blocked");
    EXPECT_EQ(deny["rule"]["number"], 1);
    EXPECT_GT(deny["pid"].get<int>(), 0);
    EXPECT_FALSE(deny["exe"].get<std::string>().empty());
    EXPECT_TRUE(deny.contains("time"));

    // The sums must agree: 2 allowed + 1 denied = 3 latency samples, one for each exec above.
    const nlohmann::json counters = Sandbox().Counters();
    EXPECT_EQ(counters["allowed"], 2);
    EXPECT_EQ(counters["denied"], 1);
    EXPECT_EQ(counters["fail_decisions"]["total"], 0);
    EXPECT_EQ(counters["latency_us"]["count"], 3);

    // SIGTERM: a clean exit that takes the control socket with it.
    EXPECT_EQ(Sandbox().StopAgent(), 0) << Sandbox().AgentErrors();
    EXPECT_FALSE(std::filesystem::exists(Sandbox().Socket()));
    // Denials last no longer than the agent: the same program that got -EPERM runs once the agent
    // has exited.
    EXPECT_EQ(Exec(Sandbox().Bin("blocked")), 0);
}

TEST_F(AgentTest, AuditModeRunsBothAndLogsTheWouldBeDeny) {
    PolicyText policy = Enforcing();
    policy.mode = "audit";
    Start(policy);
    EXPECT_EQ(Exec(Sandbox().Bin("tool")), 0);
    EXPECT_EQ(Exec(Sandbox().Bin("blocked")), 0);
    const auto lines = Sandbox().LogLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["decision"], "deny");
    EXPECT_EQ(lines[0]["mode"], "audit");
    EXPECT_EQ(lines[0]["path"], Sandbox().Bin("blocked").string());
    // In audit mode the log still says "deny", but the exec went through, so it counts under
    // audit_denied and leaves denied at 0.
    const nlohmann::json counters = Sandbox().Counters();
    EXPECT_EQ(counters["audit_denied"], 1);
    EXPECT_EQ(counters["denied"], 0);
}

TEST_F(AgentTest, AFileWhoseContentChangesIsDecidedAgain) {
    const auto script = Sandbox().Bin("script");
    WriteFile(script, GoodScript());
    Start(Enforcing());
    // Decisions about files changed within the last second are not kept; wait so that
    // the second run below comes from the cache.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The first run is judged and its decision stored; the second finds it, which makes one hit
    // and one cached decision.
    EXPECT_EQ(Exec(script), 0);
    EXPECT_EQ(Exec(script), 0);
    EXPECT_EQ(Sandbox().Counters()["cache_hits"], 1);
    EXPECT_EQ(Sandbox().Ask({{"command", "status"}})["cached_decisions"], 1);

    // A reload starts with an empty decision cache: the policy may decide otherwise now.
    ASSERT_FALSE(Sandbox().Ask({{"command", "reload"}}).contains("error"));
    EXPECT_EQ(Sandbox().Ask({{"command", "status"}})["cached_decisions"], 0);
    EXPECT_EQ(Exec(script), 0);
    // Still 1: the run after the reload had to be judged again. The reload empties the cache but
    // does not reset the counters, or this would read 0.
    EXPECT_EQ(Sandbox().Counters()["cache_hits"], 1);

    WriteFile(script, BadScript());  // same inode and size, new content
    // The run after the reload left an allow for this inode in the cache. Size and inode are
    // unchanged, so the write has to show in the file's times for that allow not to be used here.
    EXPECT_EQ(Exec(script), -EPERM);
    WriteFile(script, GoodScript());
    EXPECT_EQ(Exec(script), 0);
    const auto lines = Sandbox().LogLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["categories"][0]["id"], kBlocked);
}

TEST_F(AgentTest, AReloadInAStreamOfExecsDropsNoneAndABadPolicyKeepsTheRunningOne) {
    // With libraries on, every open on the mount is an event too, the agent's own
    // (reading its package and cache during the reload) included.
    PolicyText policy = Enforcing();
    policy.libraries = true;
    Start(policy);

    // Both threads use these, hence atomics. The stream thread counts its failures and the test
    // thread checks the sum after the join.
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0}, failures{0};
    std::thread stream([&] {
        while (!stop) {
            if (Exec(Sandbox().Bin("steady")) != 0)
                ++failures;
            ++runs;
        }
    });
    const auto reloads = [&] { return Sandbox().Counters()["reloads"].get<int>(); };
    // Wait for 20 finished runs so that the reload arrives in a stream that is already flowing.
    while (runs < 20)
        std::this_thread::yield();
    EXPECT_EQ(Exec(Sandbox().Bin("tool")), 0);

    // Appended as rule 2, after the rule for "Blocked". "tool" turns from allowed to denied, which
    // shows that the new policy is in force, while "steady" is in neither category and must run
    // throughout.
    policy.rules += "\n[[rule]]\naction = \"deny\"\ncategories = [\"Tools\"]\n";
    Sandbox().WritePolicy(policy);
    ASSERT_EQ(::kill(Sandbox().AgentPid(), SIGHUP), 0);
    // SIGHUP brings no answer, unlike the reload command, so the counter is polled: 3000 rounds of
    // 10 ms, at least 30 s, before the test gives up.
    for (int i = 0; i < 3000 && reloads() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(reloads(), 1) << Sandbox().AgentErrors();
    // Another 20 runs must finish after the reload, so that the failure count also covers execs
    // judged by the new policy. With before = 57 the loop ends at 77.
    const int before = runs;
    while (runs < before + 20)
        std::this_thread::yield();
    EXPECT_EQ(Exec(Sandbox().Bin("tool")), -EPERM);

    // Each text is added after the watch line, so "modes" stands as a top-level key, ahead of any
    // [[rule]] table. One entry fails on an unknown key, the other on a category the package does
    // not have.
    const std::pair<const char*, const char*> bad[] = {
        {"modes = \"audit\"\n", "key 'modes': unknown key"},
        {"\n[[rule]]\naction = \"allow\"\ncategories = [\"Nothing like it\"]\n",
         "no category named \"Nothing like it\""},
    };
    for (const auto& [extra, message] : bad) {
        WriteFile(Sandbox().PolicyFile(),
                  "package = \"pkg/index.xml\"\nwatch = [\"" + Sandbox().Root().string() + "\"]\n" +
                      extra,
                  0644);
        const auto [status, out] = Shell(std::string(FCAT_CLI_PATH) + " agent --socket " +
                                         Sandbox().Socket().string() + " reload 2>&1");
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find(message), std::string::npos) << out;
    }
    // Neither bad file has a deny rule. Had one of them replaced the running policy, "tool" and
    // "blocked" would run here.
    EXPECT_EQ(Exec(Sandbox().Bin("tool")), -EPERM);
    EXPECT_EQ(Exec(Sandbox().Bin("blocked")), -EPERM);
    // The thread uses locals of this test by reference, so it has to be joined before they go, and
    // before failures is read for the final check.
    stop = true;
    stream.join();
    EXPECT_EQ(failures, 0);

    const nlohmann::json counters = Sandbox().Counters();
    EXPECT_EQ(counters["failed_reloads"], 2);
    EXPECT_GT(counters["own_accesses"].get<int>(), 0);
    EXPECT_GT(counters["not_library"].get<int>(), 0);
    // With fail = allow, a missed deadline or a full queue would let "steady" run and look like a
    // success above. A total of 0 shows that those runs were really judged.
    EXPECT_EQ(counters["fail_decisions"]["total"], 0);
}

TEST_F(AgentTest, AReloadMovesTheMarksToTheMountsOfTheNewPolicy) {
    // A second tmpfs with its own copy of "blocked". Start leaves watch empty, which means the
    // sandbox's first tmpfs alone, so this copy runs at first.
    const auto second = Sandbox().AddMount("mnt2");
    std::filesystem::copy_file("/bin/true", second / "blocked");
    const auto first = Sandbox().Bin("blocked");
    PolicyText policy = Enforcing();
    Start(policy);
    EXPECT_EQ(Exec(second / "blocked"), 0) << "not watched yet";

    // A list given here replaces the default, so the first mount must be named again to stay
    // watched.
    policy.watch = {Sandbox().Root(), second};
    Sandbox().WritePolicy(policy);
    ASSERT_FALSE(Sandbox().Ask({{"command", "reload"}}).contains("error"));
    EXPECT_EQ(Exec(second / "blocked"), -EPERM);
    EXPECT_EQ(Exec(first), -EPERM);

    // Dropping the first mount must remove its mark, not just add others: its "blocked" runs again
    // while the one on the second mount stays denied.
    policy.watch = {second};
    Sandbox().WritePolicy(policy);
    ASSERT_FALSE(Sandbox().Ask({{"command", "reload"}}).contains("error"));
    EXPECT_EQ(Exec(first), 0) << "no longer watched";
    EXPECT_EQ(Exec(second / "blocked"), -EPERM);
}

TEST_F(AgentTest, ASharedObjectIsJudgedWhenOpenedOnlyWithLibrariesOn) {
    const std::filesystem::path library = "/lib/x86_64-linux-gnu/libdl.so.2";
    if (!std::filesystem::exists(library))
        GTEST_SKIP() << "no small shared object at " << library;
    std::filesystem::copy_file(library, Sandbox().Bin("libblocked.so"));
    WriteFile(Sandbox().Bin("blocked.txt"), "no ELF\n", 0644);
    // Both settings share one sandbox, so each round ends with StopAgent before the next Start.
    for (const bool libraries : {false, true}) {
        PolicyText policy = Enforcing();
        policy.libraries = libraries;
        Start(policy);
        const int fd = ::open(Sandbox().Bin("libblocked.so").c_str(), O_RDONLY | O_CLOEXEC);
        // Saved at once, because close may overwrite errno before the check below.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(fd >= 0, !libraries) << "libraries = " << libraries;
        if (libraries) {
            EXPECT_EQ(error, EPERM);
        }
        const int text = ::open(Sandbox().Bin("blocked.txt").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(text, 0) << "only shared objects are judged when opened";
        ::close(text);
        EXPECT_EQ(Sandbox().StopAgent(), 0);
    }
}

TEST_F(AgentTest, KillNineWhileExecsWaitLeavesTheSystemUsable) {
    // Every judgement waits 3 s, so that the execs below are pending when the agent dies.
    Start(Enforcing(), {"--evaluation-delay-ms=3000"});
    std::vector<std::future<int>> pending;
    // With the default 2 workers, two of these execs can be under judgement while the third waits
    // in the queue, so the kill meets both states. Each runs in a thread of its own because Exec
    // blocks until the answer.
    for (const char* name : {"blocked", "tool", "blocked"})
        pending.push_back(std::async(std::launch::async, Exec, Sandbox().Bin(name)));
    // Long enough for the execs to reach the agent, and far short of the 3 s delay, so none has
    // been answered yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(Sandbox().AgentPid(), SIGKILL), 0);
    int status = 0;
    // The test reaps the agent itself, so the sandbox must then forget the pid: its destructor
    // would otherwise try to stop a process that is gone and whose number may be in use again.
    ASSERT_EQ(::waitpid(Sandbox().AgentPid(), &status, 0), Sandbox().AgentPid());
    Sandbox().ForgetAgent();
    for (auto& run : pending) {
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(run.get(), 0) << "a pending exec is allowed when the agent's group closes";
    }
    EXPECT_EQ(Exec(Sandbox().Bin("blocked")), 0);
}

TEST_F(AgentTest, SigtermJudgesWhatIsPendingThenExitsZero) {
    Start(Enforcing(), {"--evaluation-delay-ms=1000"});
    auto blocked = std::async(std::launch::async, Exec, Sandbox().Bin("blocked"));
    auto tool = std::async(std::launch::async, Exec, Sandbox().Bin("tool"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // SIGTERM comes about 300 ms into a 1000 ms judgement, so the agent has to stay some 700 ms
    // longer to answer both execs before it exits. After SIGKILL, in the test above, "blocked"
    // runs instead.
    EXPECT_EQ(Sandbox().StopAgent(), 0) << Sandbox().AgentErrors();
    EXPECT_EQ(blocked.get(), -EPERM) << "a pending exec is judged, not let through";
    EXPECT_EQ(tool.get(), 0);
}

TEST_F(AgentTest, AFullQueueGetsTheFailDecision) {
    PolicyText policy = Enforcing();
    policy.workers = 1;
    policy.queue = 1;
    Start(policy, {"--evaluation-delay-ms=1000"});
    std::vector<std::future<int>> runs;
    // All four would be denied if judged, so a run that returns 0 can come only from the fail
    // decision. One worker and one queue place hold two execs at most, which leaves at least 4 - 2
    // = 2 to be allowed.
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, Exec, Sandbox().Bin("blocked")));
    int allowed = 0, denied = 0;
    for (auto& run : runs)
        (run.get() == 0 ? allowed : denied) += 1;
    // One exec is with the worker, at most one waits in the queue; the others find it full.
    EXPECT_GE(allowed, 2);
    EXPECT_EQ(allowed + denied, 4);
    const nlohmann::json counters = Sandbox().Counters();
    // The two judgements take about 2 s, well within the 10 s deadline, so a full queue accounts
    // for every allowed run.
    EXPECT_EQ(counters["fail_decisions"]["queue_full"], allowed);
    EXPECT_EQ(counters["denied"], denied);
}

TEST_F(AgentTest, AMissedDeadlineGetsTheFailDecision) {
    struct Case {
        const char* fail;
        const char* program;
        int expected;
    };
    for (const Case& c : {Case{"allow", "blocked", 0}, Case{"deny", "tool", -EPERM}}) {
        PolicyText policy = Enforcing();
        policy.fail = c.fail;
        policy.deadlineMs = 100;
        // The answer is due after 100 ms and the judgement takes 2000 ms. A new agent per case
        // starts its counters at zero, so each case expects exactly one missed deadline.
        Start(policy, {"--evaluation-delay-ms=2000"});
        // The judgement would give the opposite answer: this one is the deadline's.
        EXPECT_EQ(Exec(Sandbox().Bin(c.program)), c.expected) << "fail = " << c.fail;
        EXPECT_EQ(Sandbox().Counters()["fail_decisions"]["deadline"], 1) << c.fail;
        EXPECT_EQ(Sandbox().StopAgent(), 0);
    }
    // Only the fail decision that denied is logged.
    const auto lines = Sandbox().LogLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["fail_decision"], "deadline");
    EXPECT_EQ(lines[0]["path"], Sandbox().Bin("tool").string());
}

TEST_F(AgentTest, StatusAndDecideThroughTheCli) {
    Start(Enforcing());
    const std::string agent =
        std::string(FCAT_CLI_PATH) + " --json agent --socket " + Sandbox().Socket().string();
    const auto [decideStatus, decideOut] =
        Shell(agent + " decide " + Sandbox().Bin("blocked").string());
    // Exit status 0 means that the question was answered; the deny itself is in the JSON.
    ASSERT_EQ(decideStatus, 0) << decideOut;
    const nlohmann::json decision = nlohmann::json::parse(decideOut);
    EXPECT_EQ(decision["decision"], "deny");
    EXPECT_EQ(decision["answer"], "deny");
    EXPECT_EQ(decision["rule"]["number"], 1);
    EXPECT_EQ(decision["categories"][0]["name"], "Blocked");

    const auto [statusCode, statusOut] = Shell(agent + " status");
    ASSERT_EQ(statusCode, 0) << statusOut;
    const nlohmann::json status = nlohmann::json::parse(statusOut);
    EXPECT_EQ(status["mode"], "enforce");
    EXPECT_EQ(status["categories"], 2);
    EXPECT_EQ(status["counters"]["events"], 0) << "decide runs nothing";
    EXPECT_TRUE(std::filesystem::status(Sandbox().Socket()).permissions() ==
                (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));

    // Only root asks: the socket is 0600, and behind it the agent checks the peer's user.
    std::filesystem::permissions(Sandbox().Root().parent_path(),
                                 std::filesystem::perms::owner_all |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec);
    // The child's exit status tells the outcomes apart: 0 the socket file refused the connection,
    // 1 the agent answered "only root", 2 another error, 3 the user could not be changed, 4 any
    // other answer. -1 means that the child did not exit normally.
    const auto askAsNobody = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: once the user is no longer root, setgid would be refused. The
            // child leaves through _exit so that it does not run the parent's cleanup, such as
            // unmounting the sandbox.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            try {
                const nlohmann::json answer = Sandbox().Ask({{"command", "status"}});
                ::_exit(answer.value("error", "").find("only root") != std::string::npos ? 1 : 4);
            } catch (const std::runtime_error& e) {
                ::_exit(std::string(e.what()).find("Permission denied") != std::string::npos ? 0
                                                                                             : 2);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(askAsNobody(), 0) << "the socket file lets nobody else connect";
    // With the file open to everybody, the agent's own check of the peer is what remains, hence 1
    // instead of 0.
    std::filesystem::permissions(Sandbox().Socket(), std::filesystem::perms::all);
    EXPECT_EQ(askAsNobody(), 1) << "the agent refuses a peer that is not root";

    const auto [missing, missingOut] = Shell(agent + " decide /no/such/file 2>&1");
    EXPECT_EQ(missing, 2);
    EXPECT_NE(missingOut.find("cannot open /no/such/file"), std::string::npos) << missingOut;
}

TEST_F(AgentTest, ARestartRestoresFromTheCacheAndBadPoliciesStopTheStartWithExitTwo) {
    Start(Enforcing());
    EXPECT_FALSE(Sandbox().Ask({{"command", "status"}})["restored"].get<bool>());
    ASSERT_EQ(Sandbox().StopAgent(), 0);
    // StartAgent alone: the policy file is still the one written by Start, so the second agent
    // finds the state the first one left behind.
    Sandbox().StartAgent();
    EXPECT_TRUE(Sandbox().Ask({{"command", "status"}})["restored"].get<bool>());
    EXPECT_EQ(Exec(Sandbox().Bin("blocked")), -EPERM);
    ASSERT_EQ(Sandbox().StopAgent(), 0);

    const std::string root = Sandbox().Root().string();
    // The three texts fail on different checks: a value that a key does not accept, a watched path
    // that is a plain directory of the tmpfs, and a category id the package lacks.
    const std::pair<std::string, const char*> bad[] = {
        {"package = \"pkg/index.xml\"\nwatch = [\"" + root + "\"]\nfail = \"maybe\"\n",
         "key 'fail'"},
        {"package = \"pkg/index.xml\"\nwatch = [\"" + root + "/bin\"]\n", "is not a mount point"},
        {"package = \"pkg/index.xml\"\nwatch = [\"" + root +
             "\"]\n[[rule]]\naction = "
             "\"deny\"\ncategories = [\"99999999-9999-9999-9999-999999999999\"]\n",
         "no category 99999999"},
    };
    for (const auto& [text, message] : bad) {
        WriteFile(Sandbox().PolicyFile(), text, 0644);
        // fcatd is run directly, not through StartAgent, because it is expected to exit by itself
        // and the test needs its status and its message.
        const auto [status, out] = Shell(std::string(FCATD_PATH) + " --policy " +
                                         Sandbox().PolicyFile().string() + " 2>&1");
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find(message), std::string::npos) << out;
    }
}

// fcat policy check needs no agent and no fanotify.
TEST(PolicyCheckTest, ShowsTheRulesResolvedAndRefusesUnknownCategories) {
    ScratchDirectory scratch;
    const auto policyFile = scratch.Root() / "policy.toml";
    const std::string package = std::string(FCAT_SOURCE_DIR) + "/examples/packages/linux/index.xml";
    WriteFile(policyFile,
              "package = \"" + package +
                  "\"\nwatch = [\"/\"]\n[[rule]]\naction = \"deny\"\ncategories = [\"Modified "
                  "package files\", \"Shells\"]\n",
              0644);
    // XDG_CACHE_HOME points into the scratch directory, which keeps the user's own cache out of
    // the test.
    const std::string check = "XDG_CACHE_HOME=" + scratch.Root().string() + " " +
                              std::string(FCAT_CLI_PATH) + " --json policy check ";
    const auto [status, out] = Shell(check + policyFile.string());
    ASSERT_EQ(status, 0) << out;
    const nlohmann::json policy = nlohmann::json::parse(out);
    // The file sets no mode, so this is fcat's own default. The sandbox's PolicyText writes
    // "enforce" unless told otherwise.
    EXPECT_EQ(policy["mode"], "audit");
    ASSERT_EQ(policy["rules"].size(), 1u);
    EXPECT_EQ(policy["rules"][0]["categories"][0]["id"], "f2ea7868-07df-5950-a087-2d84ccdb72ae");
    EXPECT_EQ(policy["rules"][0]["categories"][1]["name"], "Shells");

    WriteFile(policyFile,
              "package = \"" + package +
                  "\"\nwatch = [\"/\"]\n[[rule]]\naction = \"deny\"\ncategories = [\"Shell\"]\n",
              0644);
    const auto [bad, badOut] = Shell(check + policyFile.string() + " 2>&1");
    EXPECT_EQ(bad, 2);
    EXPECT_NE(badOut.find("policy.toml:3: key 'rule.categories': no category named \"Shell\""),
              std::string::npos)
        << badOut;
}

}  // namespace
}  // namespace fc::testing
