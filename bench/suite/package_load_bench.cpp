/*
 * Times loading a package through the storage factory, releasing a loaded package, and parsing the
 * same XML files with expat alone. A load opens the package, gets its categories and walks their
 * rules, fetching weights and expressions, so that work put off until access would be counted as
 * well. Both load figures use the package's XML size as their byte count, which makes their rates
 * comparable. The release figure repeats the load untimed and reports its own measured time.
 */
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/interface_lookup.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// Counts the rules of one list; a null list counts as 0. The walk ends at the first MoveNext
// result other than sOk, whether that means the end or a failure.
std::size_t WalkRules(IRuleEnumerator* rules) {
    if (!rules)
        return 0;
    std::size_t count = 0;
    Check(rules->Reset(), "IRuleEnumerator::Reset");
    while (rules->MoveNext() == oqa::sOk) {
        oqa::Ptr<IRule> rule;
        Check(rules->GetCurrent(rule.Ref()), "IRuleEnumerator::GetCurrent");
        std::int32_t weight = 0;
        Check(rule->GetWeight(&weight), "GetWeight");
        oqa::Ptr<IExpression> expression;
        Check(rule->GetExpression(expression.Ref()), "GetExpression");
        // Keeps the compiler from dropping the weight, which nothing else reads.
        benchmark::DoNotOptimize(weight);
        ++count;
    }
    return count;
}

// Every category with both its rule lists; returns the number of rules.
std::size_t WalkCategories(oqa::IEnumerator& categories) {
    // There is no Reset here, unlike in WalkRules: the caller passes an enumerator fresh from
    // GetCategories, and one already advanced would give a smaller count.
    std::size_t rules = 0;
    while (categories.MoveNext() == oqa::sOk) {
        oqa::Ptr<oqa::IObject> element;
        Check(categories.GetCurrent(element.Ref()), "GetCurrent");
        const auto category = oqa::query_interface_cast<ICategory>(element.Get());
        oqa::Ptr<IRuleEnumerator> list;
        Check(category->GetInclusionRules(list.Ref()), "GetInclusionRules");
        rules += WalkRules(list.Get());
        Check(category->GetExclusionRules(list.Ref()), "GetExclusionRules");
        rules += WalkRules(list.Get());
    }
    return rules;
}

// The path is converted once, outside the timing. Enumerator and storage are locals of the loop
// body, so their release at the end of each iteration is included in the load time;
// ReleaseWithFcat shows that share by itself.
void LoadWithFcat(benchmark::State& state, BenchHost& host, const PreparedPackage& package) {
    const std::u16string index = WidePath(package.paths.indexFile);
    for (auto _ : state) {
        oqa::Ptr<ICategorySource2> storage;
        Check(host.StorageFactory().OpenPackageFromFileSystem(index, storage.Ref()),
              "OpenPackageFromFileSystem");
        oqa::Ptr<oqa::IEnumerator> categories;
        Check(storage->GetCategories(categories.Ref()), "GetCategories");
        benchmark::DoNotOptimize(WalkCategories(*categories));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.xmlBytes));
    state.counters["bytes"] = static_cast<double>(package.xmlBytes);
}

// Only the release: open, GetCategories and the walk run untimed, then dropping the last
// references (the enumerator and the storage object) is timed.
void ReleaseWithFcat(benchmark::State& state, BenchHost& host, const PreparedPackage& package) {
    const std::u16string index = WidePath(package.paths.indexFile);
    for (auto _ : state) {
        oqa::Ptr<ICategorySource2> storage;
        Check(host.StorageFactory().OpenPackageFromFileSystem(index, storage.Ref()),
              "OpenPackageFromFileSystem");
        oqa::Ptr<oqa::IEnumerator> categories;
        Check(storage->GetCategories(categories.Ref()), "GetCategories");
        benchmark::DoNotOptimize(WalkCategories(*categories));
        // The objects that the walk fetched are already released here, so the clock covers just
        // the two references dropped below.
        const auto start = std::chrono::steady_clock::now();
        categories = nullptr;
        storage = nullptr;
        // Takes effect through UseManualTime in the registration; without it the library would
        // report the whole iteration, load included.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = static_cast<double>(package.xmlBytes);
}

// Reads a file into a buffer that the caller reuses: resizing keeps the capacity, so a later file
// that is no larger needs no allocation.
void ReadWhole(const std::filesystem::path& file, std::vector<char>& buffer) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("cannot open " + file.string());
    buffer.resize(std::filesystem::file_size(file));
    std::size_t done = 0;
    // A read may deliver less than was asked for, so the loop continues from the bytes already
    // there until the expected size is reached or read returns 0 or an error.
    while (done < buffer.size()) {
        const ssize_t got = ::read(descriptor, buffer.data() + done, buffer.size() - done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    // Cuts off the part that was not filled, which would otherwise reach the parser as zero bytes.
    buffer.resize(done);
}

// With handlers set, expat still makes its calls for elements and text, so the anchor includes the
// cost of reporting them but no work on the content.
void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

// Reads and parses every file of the package with empty handlers.
void LoadWithExpat(benchmark::State& state, const PreparedPackage& package) {
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const auto& file : package.xmlFiles) {
            ReadWhole(file, buffer);
            // A parser handles one document, so each file gets a new one, and creating and freeing
            // it is timed with the parse.
            XML_Parser parser = XML_ParserCreate(nullptr);
            XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
            XML_SetCharacterDataHandler(parser, IgnoreText);
            // XML_TRUE marks the buffer as the last piece, so a document that breaks off early is
            // reported as an error instead of waiting for more input.
            const XML_Status status =
                XML_Parse(parser, buffer.data(), static_cast<int>(buffer.size()), XML_TRUE);
            // Freed before the status is examined, so the throw below does not leak the parser.
            XML_ParserFree(parser);
            if (status != XML_STATUS_OK)
                throw std::runtime_error("expat refuses " + file.string());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.xmlBytes));
    state.counters["bytes"] = static_cast<double>(package.xmlBytes);
}

}  // namespace

void RegisterPackageLoad(BenchHost& host, const PreparedPackage& package) {
    const std::string n = std::to_string(package.paths.categoryCount);
    Slow(benchmark::RegisterBenchmark(
             ("load/fcat/" + n).c_str(),
             [&host, &package](auto& state) { LoadWithFcat(state, host, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
    // A release is short beside the untimed load each iteration needs: a fixed number of
    // iterations, not a minimum time.
    const bool large = package.paths.categoryCount >= 100000;
    // Set up without Slow, whose minimum time conflicts with a fixed iteration count. Below 100000
    // categories this gives 8 repetitions of 10 releases; from there on, 3 repetitions of one.
    benchmark::RegisterBenchmark(
        ("release/fcat/" + n).c_str(),
        [&host, &package](auto& state) { ReleaseWithFcat(state, host, package); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest)
        ->Repetitions(large ? 3 : 8)
        ->Iterations(large ? 1 : 10);
    Slow(benchmark::RegisterBenchmark(("load/expat/" + n).c_str(),
                                      [&package](auto& state) { LoadWithExpat(state, package); })
             ->Unit(benchmark::kMillisecond),
         package.paths.categoryCount);
}

}  // namespace fc::bench
