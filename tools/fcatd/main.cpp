// fcatd: allow or deny the execution of files by their fcat categories (fanotify).

#include <signal.h>
#include <sys/resource.h>

#include <iostream>

#include <CLI/CLI.hpp>

#include "fcatd/agent.h"

int main(int argc, char** argv) {
    // Blocked before any thread exists, so that every thread inherits the mask and the
    // signals arrive only through the event loop's signalfd.
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // Every event waiting in the queue holds a descriptor.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    CLI::App app{"fcatd " FCAT_VERSION
                 " - allow or deny the execution of files by their fcat categories.\n"
                 "Runs in the foreground until SIGTERM; SIGHUP reloads the policy."};
    app.footer(R"(Policy (TOML): package = "INDEX.xml", cache = "FILE", mode = "enforce"|"audit",
default = "allow"|"deny", fail = "allow"|"deny" (full queue, missed deadline, unreadable
file), watch = ["MOUNT", ...], libraries = true|false, deadline_ms = N, workers = N,
queue = N, socket = "PATH", and ordered [[rule]] tables: action = "allow"|"deny",
categories = ["ID or name", ...]. The first rule naming one of a file's categories
decides, else the default. A bad policy stops the start with exit status 2.
Signals: SIGHUP reloads (a bad policy keeps the running one), SIGTERM stops.
Decisions that deny are logged to stdout, one JSON object per line.
Ask it: fcat agent status | decide PATH | reload.)");
    fcatd::AgentOptions options;
    std::string socket;
    long delay = 0;
    app.add_option("--policy", options.policyFile, "Policy file (TOML)")->required();
    app.add_option("--socket", socket, "Control socket; default: the policy's 'socket'");
    app.add_option("--evaluation-delay-ms", delay)->group("")->check(CLI::NonNegativeNumber);
    CLI11_PARSE(app, argc, argv);
    if (!socket.empty())
        options.socket = socket;
    options.evaluationDelay = std::chrono::milliseconds(delay);

    try {
        fcatd::Agent agent(options);
        return agent.Run();
    } catch (const std::exception& e) {
        std::cerr << "fcatd: " << e.what() << std::endl;
        return 2;
    }
}
