// Times fork+exec+wait of small programs: the latency an application-control agent adds
// to every program start. Prints one JSON object: runs, fastest, median and p99 in µs.
// With --anchor, every run is followed by a run of the anchor program (on a mount no agent
// watches), whose figures come out beside, so that a noisy machine hurts both alike.
//
//   fcatd_exec_latency [--warmup N] [--anchor PROGRAM] RUNS PROGRAM...
//   (the programs run round-robin)

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The exit status, or -errno when the program could not be started.
int RunOnce(const char* program) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    if (const int error = ::posix_spawn(&child, program, nullptr, nullptr, argv, environ))
        return -error;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

struct Figures {
    std::vector<double> micros;

    std::string Json() {
        std::sort(micros.begin(), micros.end());
        const auto at = [&](double fraction) {
            const auto index =
                static_cast<std::size_t>(fraction * static_cast<double>(micros.size()));
            return micros[std::min(micros.size() - 1, index)];
        };
        char text[160];
        std::snprintf(
            text, sizeof text,
            "{\"runs\": %zu, \"fastest_us\": %.1f, \"median_us\": %.1f, \"p99_us\": %.1f}",
            micros.size(), micros.front(), at(0.5), at(0.99));
        return text;
    }
};

bool Time(const char* program, Figures& figures) {
    const auto start = std::chrono::steady_clock::now();
    const int status = RunOnce(program);
    const auto took = std::chrono::steady_clock::now() - start;
    if (status != 0) {
        std::fprintf(stderr, "%s: status %d\n", program, status);
        return false;
    }
    figures.micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    return true;
}

int main(int argc, char** argv) {
    long warmup = 0;
    const char* anchor = nullptr;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--warmup") == 0)
            warmup = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--anchor") == 0)
            anchor = argv[first + 1];
        else
            break;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [--warmup N] [--anchor PROGRAM] RUNS PROGRAM...\n",
                     argv[0]);
        return 2;
    }
    const long runs = std::strtol(argv[first], nullptr, 10);
    const std::vector<const char*> programs(argv + first + 1, argv + argc);
    for (long i = 0; i < warmup; ++i) {
        RunOnce(programs[static_cast<std::size_t>(i) % programs.size()]);
        if (anchor)
            RunOnce(anchor);
    }
    Figures measured, anchored;
    for (long i = 0; i < runs; ++i) {
        if (!Time(programs[static_cast<std::size_t>(i) % programs.size()], measured))
            return 1;
        if (anchor && !Time(anchor, anchored))
            return 1;
    }
    std::string json = measured.Json();
    if (anchor)
        json = json.substr(0, json.size() - 1) + ", \"anchor\": " + anchored.Json() + "}";
    std::printf("%s\n", json.c_str());
    return 0;
}
