// fcat_bench: every figure of fcat side by side with its anchor, in one run.
//
//   fcat_bench --work=DIR [--sizes=100,1000,10000,100000] [Google Benchmark flags]
//
// DIR/n<N>/ and DIR/allow-n<N>/ must hold the packages written by fcat_bench_gen (the mixed
// and the allow-list mix). Before any benchmark runs, each
// size is compiled by both engines and their matches of the benchmark descriptions are
// compared; a disagreement stops the run.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <yara.h>

#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "suite/benchmarks.h"
#include "suite/workspace.h"

namespace {

struct Options {
    std::filesystem::path work;
    std::vector<std::uint32_t> sizes = {100, 1000, 10000, 100000};
};

// Takes our own flags out of argv, leaving Google Benchmark's.
Options TakeOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--work=", 0) == 0) {
            options.work = argument.substr(7);
        } else if (argument.rfind("--sizes=", 0) == 0) {
            options.sizes.clear();
            std::istringstream list(argument.substr(8));
            for (std::string item; std::getline(list, item, ',');)
                options.sizes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (options.work.empty())
        throw std::invalid_argument("--work=DIR is required");
    return options;
}

void AddContext(const fc::bench::PreparedPackage& package) {
    const std::string prefix = "n" + std::to_string(package.paths.categoryCount) + ".";
    benchmark::AddCustomContext(prefix + "xml_bytes", std::to_string(package.xmlBytes));
    benchmark::AddCustomContext(prefix + "cache_bytes", std::to_string(package.cacheBytes));
    benchmark::AddCustomContext(prefix + "yara_compiled_bytes",
                                std::to_string(package.yaraCompiledBytes));
    benchmark::AddCustomContext(prefix + "fcat_compile_s",
                                std::to_string(package.fcatCompileSeconds));
    benchmark::AddCustomContext(prefix + "yara_compile_s",
                                std::to_string(package.yaraCompileSeconds));
    benchmark::AddCustomContext(prefix + "hit_matches", std::to_string(package.hitMatches));
}

}  // namespace

int main(int argc, char** argv) try {
    benchmark::Initialize(&argc, argv);
    const Options options = TakeOptions(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    const fc::bench::YaraLibrary yara;
    fc::bench::BenchHost host;
    std::vector<std::unique_ptr<fc::bench::PreparedPackage>> packages;
    for (const std::uint32_t size : options.sizes) {
        packages.push_back(
            fc::bench::PreparePackage(host, options.work, size, fc::bench::Mix::Mixed, true));
        packages.push_back(
            fc::bench::PreparePackage(host, options.work, size, fc::bench::Mix::AllowList, false));
        packages.push_back(
            fc::bench::PreparePackage(host, options.work, size, fc::bench::Mix::Distinct, false));
    }

    benchmark::AddCustomContext("online_cores", std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)));
    benchmark::AddCustomContext("yara_version", YR_VERSION);
    for (const auto& package : packages) {
        const std::uint32_t n = package->paths.categoryCount;
        // The distinct mix has the allow-list mix's rules, other values.
        if (n >= 1000 && package->paths.mix != fc::bench::Mix::Distinct)
            fc::bench::RegisterIndexBuild(*package);
        fc::bench::RegisterMatch(*package);
        if (package->paths.mix != fc::bench::Mix::Mixed)
            continue;
        AddContext(*package);
        if (n >= 1000) {
            fc::bench::RegisterPackageLoad(host, *package);
            fc::bench::RegisterSetCategories(host, *package);
            fc::bench::RegisterRestore(host, *package);
        }
        fc::bench::RegisterExplain(*package);
        if (n == 10000)
            fc::bench::RegisterMatchVariants(*package);
    }
    fc::bench::RegisterCaseFolding();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
} catch (const std::exception& e) {
    std::cerr << "fcat_bench: " << e.what() << "\n";
    return 1;
}
