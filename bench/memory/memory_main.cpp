// fcat_bench_memory: the resident memory that holding one package size costs, in a fresh
// process so that nothing else has touched the heap.
//
//   fcat_bench_memory fcat|yara DIR N
//
// fcat: a new categorizer restores DIR/n<N>'s saved state and matches one file; yara: the
// compiled rules are loaded and scanned once. Prints one JSON object: the growth of
// resident anonymous and file-backed memory, and the size of the file that was loaded; for
// fcat also the growth up to the end of RestoreState, before the first match builds the
// index ("restored_anonymous_bytes", "restored_file_backed_bytes").

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "generator/synthetic_descriptions.h"
#include "support/bench_host.h"
#include "support/package_paths.h"
#include "support/yara_peer.h"

namespace {

struct Resident {
    std::uint64_t anonymousKb = 0;
    std::uint64_t fileKb = 0;
};

Resident ReadResident() {
    std::ifstream status("/proc/self/status");
    Resident resident;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0)
            resident.anonymousKb = std::stoull(line.substr(8));
        else if (line.rfind("RssFile:", 0) == 0)
            resident.fileKb = std::stoull(line.substr(8));
    }
    return resident;
}

void Print(const std::string& side, std::uint32_t categories, const Resident& before,
           const Resident& after, std::uintmax_t fileBytes, const Resident* restored = nullptr) {
    std::cout << "{\"side\": \"" << side << "\", \"categories\": " << categories
              << ", \"anonymous_bytes\": " << (after.anonymousKb - before.anonymousKb) * 1024
              << ", \"file_backed_bytes\": " << (after.fileKb - before.fileKb) * 1024;
    if (restored) {
        std::cout << ", \"restored_anonymous_bytes\": "
                  << (restored->anonymousKb - before.anonymousKb) * 1024
                  << ", \"restored_file_backed_bytes\": "
                  << (restored->fileKb - before.fileKb) * 1024;
    }
    std::cout << ", \"file_bytes\": " << fileBytes << "}\n";
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 4) {
        std::cerr << "usage: fcat_bench_memory fcat|yara DIR N\n";
        return 2;
    }
    const std::string side = argv[1];
    const auto categories = static_cast<std::uint32_t>(std::stoul(argv[3]));
    const fc::bench::PackagePaths paths = fc::bench::PathsFor(argv[2], categories);
    const fc::FileInfo5 file = fc::bench::HitDescription();

    if (side == "fcat") {
        const std::vector<std::uint8_t> state = fc::bench::ReadFileBytes(paths.stateFile);
        fc::bench::BenchHost host;
        const Resident before = ReadResident();
        const oqa::Ptr<fc::IFileCategorizer5> categorizer = host.NewCategorizer(paths.cacheFile);
        fc::bench::Check(categorizer->RestoreState(state), "RestoreState");
        const Resident restored = ReadResident();
        oqa::Ptr<oqa::IEnumerator> matches;
        fc::bench::Check(categorizer->MatchCategories(file, matches.Ref()), "MatchCategories");
        Print(side, categories, before, ReadResident(), std::filesystem::file_size(paths.cacheFile),
              &restored);
    } else if (side == "yara") {
        const fc::bench::YaraLibrary yara;
        const fc::bench::YaraDescription description = fc::bench::YaraDescription::From(file);
        const Resident before = ReadResident();
        const fc::bench::YaraRules rules = fc::bench::YaraRules::Load(paths.yaraCompiled);
        fc::bench::YaraScanner scanner(rules);
        scanner.Scan(description);
        Print(side, categories, before, ReadResident(),
              std::filesystem::file_size(paths.yaraCompiled));
    } else {
        std::cerr << "fcat_bench_memory: unknown side " << side << "\n";
        return 2;
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "fcat_bench_memory: " << e.what() << "\n";
    return 1;
}
