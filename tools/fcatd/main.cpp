// fcatd: allow or deny the execution of files by their fcat categories (fanotify).

#include <signal.h>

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

    CLI::App app{"fcatd " FCAT_VERSION
                 " - allow or deny the execution of files by their fcat categories.\n"
                 "Runs in the foreground until SIGTERM; SIGHUP reloads the policy."};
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
