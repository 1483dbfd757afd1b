/*
 * Turns a generated package directory into a PreparedPackage that the benchmarks can share.
 * PreparePackage reads the categories, compiles them with both engines while timing each once, and
 * writes the cache, state and compiled rules that the restore benchmarks read later. Before
 * returning, it compares the matches of both engines with the list the generator predicts, so that
 * timings are not taken from engines that answer differently. The helpers reduce each engine's
 * answer to ascending category indexes, which makes the lists directly comparable.
 */
#include "suite/workspace.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "generator/synthetic_descriptions.h"
#include "generator/synthetic_package.h"
#include "generator/yara_rules_writer.h"

namespace fc::bench {
namespace {

// The steady clock does not jump when the system time is adjusted.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its argument by value, so a caller that moves its vector in has that same buffer sorted.
// The order matters because Agree compares the lists element by element.
std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> indexes) {
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// A rule's name is one character followed by the decimal category index, so substr(1) leaves the
// number: one letter and "42" give 42. std::stoul throws when no digits follow.
std::vector<std::uint32_t> YaraMatches(const YaraRules& rules, const FileInfo5& file) {
    YaraScanner scanner(rules);
    std::vector<std::uint32_t> indexes;
    for (const std::string& name : scanner.MatchingRules(YaraDescription::From(file)))
        indexes.push_back(static_cast<std::uint32_t>(std::stoul(name.substr(1))));
    return Sorted(std::move(indexes));
}

// Ascending by construction, so it needs no sorting before the comparison.
std::vector<std::uint32_t> ExpectedHitMatches(std::uint32_t categoryCount) {
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = 0; i < categoryCount; ++i) {
        if (MatchesHitDescription(i))
            indexes.push_back(i);
    }
    return indexes;
}

// Compares the indexes as well as the counts: {1, 2} against {1, 3} throws although the message
// then names 2 matches on both sides.
void Agree(const std::vector<std::uint32_t>& expected, const std::vector<std::uint32_t>& actual,
           const std::string& what) {
    if (expected != actual) {
        throw std::runtime_error(what + ": " + std::to_string(actual.size()) + " matches where " +
                                 std::to_string(expected.size()) + " were expected");
    }
}

void WriteState(const std::filesystem::path& file, const std::vector<std::uint8_t>& state) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(state.data()),
              static_cast<std::streamsize>(state.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them
    // too. The flush brings out errors in buffered bytes that the destructor would not report.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

std::vector<std::uint32_t> FcatMatches(IFileCategorizer5& categorizer, const FileInfo5& file) {
    oqa::Ptr<oqa::IEnumerator> matches;
    const oqa::result_t matched = categorizer.MatchCategories(file, matches.Ref());
    Check(matched, "MatchCategories");
    // Check lets success codes other than sOk pass. Such a code counts as no matches, and the
    // enumerator is not touched.
    if (matched != oqa::sOk)
        return {};
    std::vector<std::uint32_t> indexes;
    for (const oqa::Ptr<ICategory>& category : CollectCategories(*matches)) {
        std::u16string name;
        Check(category->GetName(&name), "GetName");
        // The index is recovered from the category's name, so a name that yields none cannot be
        // compared and stops the run.
        const auto index = CategoryIndexOf(oqa::Utf16ToUtf8Lossy(name));
        if (!index)
            throw std::runtime_error("a match with a foreign name: " + oqa::Utf16ToUtf8Lossy(name));
        indexes.push_back(*index);
    }
    return Sorted(std::move(indexes));
}

std::unique_ptr<PreparedPackage> PreparePackage(BenchHost& host, const std::filesystem::path& work,
                                                std::uint32_t categoryCount, Mix mix,
                                                bool keepCategories) {
    auto prepared = std::make_unique<PreparedPackage>();
    prepared->paths = PathsFor(work, categoryCount, mix);
    const PackagePaths& paths = prepared->paths;
    // Tested before anything is created, so a missing package ends with the command that generates
    // it.
    if (!std::filesystem::is_regular_file(paths.indexFile) ||
        !std::filesystem::is_regular_file(paths.yaraSource)) {
        throw std::runtime_error("no synthetic package in " + paths.directory.string() +
                                 ": run fcat_bench_gen " + std::to_string(categoryCount) + " " +
                                 paths.directory.string() + " --mix=" + MixName(mix));
    }
    std::cerr << "fcat_bench: preparing " << categoryCount << " categories (" << MixName(mix)
              << " mix)\n";
    prepared->xmlFiles = paths.XmlFiles();
    for (const auto& file : prepared->xmlFiles)
        prepared->xmlBytes += std::filesystem::file_size(file);

    {
        // The inner block releases the storage and its enumerator before compilation is timed; the
        // collected categories remain.
        oqa::Ptr<ICategorySource2> storage;
        Check(host.StorageFactory().OpenPackageFromFileSystem(WidePath(paths.indexFile),
                                                              storage.Ref()),
              "OpenPackageFromFileSystem");
        oqa::Ptr<oqa::IEnumerator> categories;
        Check(storage->GetCategories(categories.Ref()), "GetCategories");
        prepared->categories =
            std::make_shared<const CategoryVector>(CollectCategories(*categories));
    }
    // ExpectedHitMatches assumes the indexes 0 to categoryCount - 1, so a package of another size
    // must not get through to the comparison.
    if (prepared->categories->size() != categoryCount)
        throw std::runtime_error("the package holds " +
                                 std::to_string(prepared->categories->size()) + " categories");

    // Drops the cache of an earlier run, so that the timed SetCategories starts without a file. A
    // missing file is no error here.
    std::filesystem::remove(paths.cacheFile);
    prepared->categorizer = host.NewCategorizer(paths.cacheFile);
    auto start = std::chrono::steady_clock::now();
    Check(prepared->categorizer->SetCategories(MakeCategoryList(prepared->categories).Get()),
          "SetCategories");
    prepared->fcatCompileSeconds = SecondsSince(start);
    // Saved after SetCategories, so the state belongs to the cache file just written; RestoreState
    // is later given the two together.
    Check(prepared->categorizer->SaveState(&prepared->state), "SaveState");
    WriteState(paths.stateFile, prepared->state);
    prepared->cacheBytes = std::filesystem::file_size(paths.cacheFile);

    start = std::chrono::steady_clock::now();
    prepared->yaraRules = YaraRules::Compile(paths.yaraSource);
    prepared->yaraCompileSeconds = SecondsSince(start);
    // Saving follows the time measurement, so yaraCompileSeconds leaves out writing the file.
    prepared->yaraRules->Save(paths.yaraCompiled);
    prepared->yaraCompiledBytes = std::filesystem::file_size(paths.yaraCompiled);

    // Computed from the generator's own predicate rather than from one engine, so a mistake shared
    // by both engines would still show.
    const std::vector<std::uint32_t> expected = ExpectedHitMatches(categoryCount);
    const std::string size =
        " (" + std::to_string(categoryCount) + " categories, " + MixName(mix) + " mix)";
    Agree(expected, FcatMatches(*prepared->categorizer, HitDescription()), "fcat, hit" + size);
    Agree(expected, YaraMatches(*prepared->yaraRules, HitDescription()), "YARA, hit" + size);
    Agree({}, FcatMatches(*prepared->categorizer, MissDescription()), "fcat, miss" + size);
    Agree({}, YaraMatches(*prepared->yaraRules, MissDescription()), "YARA, miss" + size);
    Agree({}, FcatMatches(*prepared->categorizer, NonAsciiMissDescription()),
          "fcat, non-ASCII miss" + size);
    prepared->hitMatches = expected.size();
    // Drops this package's reference to the category objects. SetWithFcat builds its lists from
    // this pointer, so it needs a package prepared with keepCategories true.
    if (!keepCategories)
        prepared->categories.reset();
    std::cerr << "fcat_bench:   SetCategories " << prepared->fcatCompileSeconds
              << " s, YARA compilation " << prepared->yaraCompileSeconds << " s, "
              << prepared->hitMatches << " matches of the hit description on both\n";
    return prepared;
}

}  // namespace fc::bench
