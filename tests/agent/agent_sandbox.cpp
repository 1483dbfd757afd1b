/*
 * Runs the agent program against a throwaway file tree, so that tests can execute files there and
 * look at the outcome. The sandbox enters a private mount namespace, mounts a tmpfs and fills it
 * with a small package and a few programs. A test then writes the policy, starts the agent with
 * that file, runs programs and reads control answers and log lines. The probe tries the same
 * namespace and mount steps, and the fanotify calls, in a child process to tell beforehand whether
 * such tests can work on this machine.
 */
#include "agent/agent_sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fcatd/control_socket.h"

// POSIX leaves this declaration to the program; Exec hands it on, so that what it starts sees the
// test's environment.
extern char** environ;

namespace fc::testing {
namespace {

// Call it directly after the failed call, since other library calls may change errno.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Enters a private mount namespace in which nothing propagates back to the machine.
std::string EnterPrivateMountNamespace() {
    // Moves only the calling thread and what it starts later; threads already running stay in the
    // old namespace.
    if (::unshare(CLONE_NEWNS) != 0)
        return ErrnoText("unshare(CLONE_NEWNS)");
    // The new namespace copies the propagation type of each mount, so without this step a mount
    // made under a shared one would still show up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return ErrnoText("making / private");
    return {};
}

std::string MountTmpfs(const std::filesystem::path& where) {
    std::filesystem::create_directories(where);
    // MS_NOEXEC is left out because the tests execute programs from this mount.
    if (::mount("fcatd-test", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") !=
        0)
        return ErrnoText("mounting a tmpfs");
    return {};
}

// Run in a child, so that the probe changes nothing of the test process.
std::string Probe() {
    if (::geteuid() != 0)
        return "the agent tests need root (fanotify permission events need CAP_SYS_ADMIN)";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return ErrnoText("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Each later step runs only while why is empty, so the first failure is the one reported.
        std::string why = EnterPrivateMountNamespace();
        char directory[] = "/tmp/fcatd-probe-XXXXXX";
        if (why.empty() && !::mkdtemp(directory))
            why = ErrnoText("mkdtemp");
        if (why.empty())
            why = MountTmpfs(directory);
        if (why.empty()) {
            // The mark is tried as well, because creating the group does not yet show that
            // permission events are accepted for a mount.
            const int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
            if (group < 0)
                why = ErrnoText("fanotify_init(FAN_CLASS_CONTENT)");
            else if (::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_MOUNT,
                                     FAN_OPEN_EXEC_PERM | FAN_OPEN_PERM, AT_FDCWD, directory) != 0)
                why = ErrnoText("fanotify_mark(FAN_OPEN_EXEC_PERM)");
            ::umount2(directory, MNT_DETACH);
        }
        ::rmdir(directory);
        [[maybe_unused]] const ssize_t wrote = ::write(pipeFds[1], why.data(), why.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string why;
    char buffer[512];
    // Reads until end of file, which comes only because the parent has closed its own copy of the
    // write end.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!why.empty())
        return "fanotify permission events are not available here (" + why + ")";
    return {};
}

// A file that does not exist reads as an empty text, so the log can be asked for before the agent
// has created it.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* kPackageIndex = R"(<Package>
  <Description PackageVersion="2025-01-02T03:04:05Z"/>
  <Link file="cats.xml"/>
</Package>
)";

// The Blocked category compares File.Sha256Hash with this value, which fits one exact content: a
// script changed by a single byte needs another digest.
constexpr const char* kBadScriptSha256 =
    "18ac1cc1c7d477ba041b12ba4b1d66066437df592287fe8f5b57ac7e3e105872";

}  // namespace

std::string WhyAgentTestsCannotRun() {
    // The static makes the probe, with its fork and mounts, run once per process.
    static const std::string why = Probe();
    return why;
}

std::string GoodScript() {
    return "#!/bin/sh\nexit 0\n";
}

// Ends with 5 where GoodScript ends with 0, so the result of Exec tells which of them ran.
std::string BadScript() {
    return "#!/bin/sh\nexit 5\n";
}

// The mode counts only when the file is created, and less the umask; an existing file keeps its
// own.
void WriteFile(const std::filesystem::path& path, const std::string& content, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error(ErrnoText(path.c_str()));
    // A short write counts as a failure. The descriptor is closed before the result is judged, so
    // it does not leak, and a program still open for writing could not be executed (ETXTBSY).
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + path.string());
}

// m_root is built from m_scratch, which therefore has to be declared before it. The calling thread
// stays in the private namespace afterwards, as the destructor only takes the mounts down.
AgentSandbox::AgentSandbox() : m_root(m_scratch.Root() / "mnt") {
    if (std::string why = EnterPrivateMountNamespace(); !why.empty())
        throw std::runtime_error(why);
    if (std::string why = MountTmpfs(m_root); !why.empty())
        throw std::runtime_error(why);
    m_mounted = true;
    std::filesystem::create_directories(m_root / "pkg");
    std::filesystem::create_directories(m_root / "bin");
    WriteFile(m_root / "pkg/index.xml", kPackageIndex, 0644);
    WriteFile(m_root / "pkg/cats.xml",
              std::string(R"(<Categories>
  <Category id="11111111-1111-1111-1111-111111111111" name="Blocked" description="b">
    <Criteria weight="5"><In field="File.Name" value="blocked, libblocked.so"/></Criteria>
    <Criteria weight="5"><Equal field="File.Sha256Hash" value=")") +
                  kBadScriptSha256 + R"("/></Criteria>
  </Category>
  <Category id="22222222-2222-2222-2222-222222222222" name="Tools" description="t">
    <Criteria weight="5"><Equal field="File.Name" value="tool"/></Criteria>
  </Category>
</Categories>
)",
              0644);
    // All three programs get the same bytes, so rules can tell them apart by name but not by
    // digest. The package names "tool" and "blocked"; "steady" appears in no category.
    const std::string program = ReadAll("/bin/true");
    for (const char* name : {"tool", "blocked", "steady"})
        WriteFile(Bin(name), program);
}

AgentSandbox::~AgentSandbox() {
    // The agent goes first, because its log and error files lie on the mount removed below.
    if (m_agent > 0)
        StopAgent(std::chrono::seconds(10));
    // MNT_DETACH takes a mount out of the tree at once, even while something still uses it.
    for (const auto& mount : m_extraMounts)
        ::umount2(mount.c_str(), MNT_DETACH);
    if (m_mounted)
        ::umount2(m_root.c_str(), MNT_DETACH);
}

// The mount lies beside m_root, so the default watch list leaves it out and a policy has to name
// the returned path. The name "mnt" would cover m_root itself.
std::filesystem::path AgentSandbox::AddMount(const std::string& name) {
    const std::filesystem::path mount = m_scratch.Root() / name;
    if (std::string why = MountTmpfs(mount); !why.empty())
        throw std::runtime_error(why);
    m_extraMounts.push_back(mount);
    return mount;
}

void AgentSandbox::WritePolicy(const PolicyText& policy) const {
    std::string watch;
    // Without a watch list m_root alone is watched. Two mounts /a and /b are written as "/a",
    // "/b".
    for (const auto& mount : policy.watch.empty() ? std::vector{m_root} : policy.watch)
        watch += (watch.empty() ? "\"" : ", \"") + mount.string() + "\"";
    std::ostringstream text;
    text << "package = \"pkg/index.xml\"\n"
         << "cache = \"cache/fcatd.cache\"\n"
         << "mode = \"" << policy.mode << "\"\n"
         << "fail = \"" << policy.fail << "\"\n"
         << "deadline_ms = " << policy.deadlineMs << "\n"
         << "workers = " << policy.workers << "\n"
         << "queue = " << policy.queue << "\n"
         << "libraries = " << (policy.libraries ? "true" : "false") << "\n"
         << "watch = [" << watch << "]\n"
         << "socket = \"fcatd.sock\"\n"
         << policy.rules;
    WriteFile(PolicyFile(), text.str(), 0644);
}

void AgentSandbox::StartAgent(const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments = {FCATD_PATH, "--policy", PolicyFile().string()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const std::string log = (m_root / "fcatd.log").string();
    const std::string errors = (m_root / "fcatd.err").string();
    // These pointers lead into the strings of arguments, which must not change from here on.
    // Everything is built before the fork, as allocating in the child could hang on a heap lock
    // that another thread held.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // Only one pid is kept, so a running agent has to be stopped before another start.
    m_agent = ::fork();
    if (m_agent == 0) {
        // Never outlives the test, whatever becomes of it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the signal would never come; a changed
        // parent pid shows that. The signal is tied to the thread that forked, so that thread has
        // to live as long as the agent.
        if (::getppid() != parent)
            ::_exit(127);
        // Appending keeps the output of earlier starts in the same sandbox, so LogLines counts
        // those lines too.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (m_agent < 0)
        throw std::runtime_error(ErrnoText("fork"));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        if (::waitpid(m_agent, &status, WNOHANG) == m_agent) {
            // waitpid has already reaped the child, and its pid may be reused, so the destructor
            // must not signal it.
            m_agent = -1;
            throw std::runtime_error("fcatd exited at start: " + AgentErrors());
        }
        // A std::runtime_error counts as not ready yet; another exception leaves with m_agent
        // still set, so the destructor stops the agent.
        try {
            Ask({{"command", "status"}});
            return;
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    throw std::runtime_error("fcatd did not answer: " + AgentErrors());
}

// Gives the agent's exit status, or -1 when none is running, when it outlasts the patience and is
// killed, or when a signal ended it.
int AgentSandbox::StopAgent(std::chrono::seconds patience) {
    // Guards the kill below: a pid of -1 would signal every process the caller may signal, and 0
    // its whole process group.
    if (m_agent <= 0)
        return -1;
    ::kill(m_agent, SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (::waitpid(m_agent, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(m_agent, SIGKILL);
            ::waitpid(m_agent, &status, 0);
            m_agent = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_agent = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

nlohmann::json AgentSandbox::Ask(const nlohmann::json& request) const {
    return fcatd::ControlRequest(Socket(), request, std::chrono::seconds(60));
}

std::vector<nlohmann::json> AgentSandbox::LogLines(std::size_t expected) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<nlohmann::json> lines;
        std::istringstream log(ReadAll(m_root / "fcatd.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(nlohmann::json::parse(line));
        // The result may hold more lines than expected or, after ten seconds, fewer, so callers
        // check the size.
        if (lines.size() >= expected || std::chrono::steady_clock::now() > giveUp)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string AgentSandbox::AgentErrors() const {
    return ReadAll(m_root / "fcatd.err");
}

// A start that fails gives the negated errno, so a refusal with EPERM (1) is -1. Otherwise the
// exit status comes back, 5 for BadScript, or 128 plus the signal number, 137 for SIGKILL.
int Exec(const std::filesystem::path& program) {
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0)
        return -error;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::pair<int, std::string> Shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error(ErrnoText("popen"));
    std::string out;
    char buffer[4096];
    // Reads to the end before pclose, since closing early could end a command that is still
    // writing with SIGPIPE. Only standard output is collected.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace fc::testing
