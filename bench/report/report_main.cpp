// fcat_bench_report: the table of one benchmark run, and the data of its plot.
//
//   fcat_bench_report BENCH_JSON MEMORY_JSONL PLOT_DATA
//
// BENCH_JSON is fcat_bench's --benchmark_out (JSON; of repeated benchmarks the fastest
// repetition gives the times, and every ratio is given for the fastest and for the median
// repetitions), MEMORY_JSONL the lines of fcat_bench_memory. Prints the table in Markdown
// and writes PLOT_DATA for bench/match_vs_n.gp: N and the time per request of fcat and
// YARA, hit and miss descriptions.
//
// Every ratio is fcat's time over its anchor's time (fcat's memory over its anchor's, for
// memory), so 1.0 is parity and more is fcat behind; both sides come from the same run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// One measured benchmark: seconds per iteration (wall clock; for the thread figure per
// match of all threads together) and the bytes one iteration handles, if it says.
struct Measure {
    // Must not be zero once read, since both rates below divide by it.
    double seconds = 0;
    double bytes = 0;
    double medianSeconds = 0;  // of the median repetition; `seconds` without repetitions

    double BytesPerSecond() const noexcept { return bytes / seconds; }
    double PerSecond() const noexcept { return 1 / seconds; }
};

// Benchmarks by "<figure>/<side>/<n>" (plus "/threads:<t>" for the thread figure).
using Measures = std::map<std::string, Measure>;

// Converts real_time to seconds, so 2.5 with unit "ms" gives 0.0025. A missing unit, or one not
// listed here, counts as nanoseconds.
double SecondsOf(const json& run) {
    const std::string unit = run.value("time_unit", "ns");
    const double scale = unit == "s" ? 1 : unit == "ms" ? 1e-3 : unit == "us" ? 1e-6 : 1e-9;
    return run.at("real_time").get<double>() * scale;
}

// "<figure>/<side>/<n>[/threads:<t>]" from a run name with Google Benchmark's suffixes.
std::string KeyOf(const std::string& runName) {
    // The first three parts are always kept; of the later ones only the thread count is.
    // "match/fcat_hit/1000/repeats:10/real_time" becomes "match/fcat_hit/1000", while
    // "threads/fcat/1000/real_time/threads:4" becomes "threads/fcat/1000/threads:4".
    std::vector<std::string> parts;
    std::stringstream stream(runName);
    for (std::string part; std::getline(stream, part, '/');)
        parts.push_back(part);
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool extra = i >= 3 && parts[i].rfind("threads:", 0) != 0;
        if (extra)
            continue;
        key += (key.empty() ? "" : "/") + parts[i];
    }
    return key;
}

// Sorts the runs into minimum aggregates, median aggregates and plain runs, then merges them into
// one Measure per key. The "min" aggregate exists only for benchmarks that register a statistic of
// that name; other aggregates, such as the mean, are dropped.
Measures ReadMeasures(const json& document) {
    Measures fastest, singles, medians;
    for (const json& run : document.at("benchmarks")) {
        // One failed benchmark rejects the whole document, so no table is printed from a partly
        // failed run.
        if (run.contains("error_occurred") && run["error_occurred"].get<bool>())
            throw std::runtime_error("benchmark failed: " + run.value("name", std::string()));
        // run_name is preferred because name carries the aggregate's suffix, such as "_median",
        // which would give the aggregates of one benchmark different keys.
        const std::string key = KeyOf(run.value("run_name", run.value("name", std::string())));
        const Measure measure{SecondsOf(run), run.value("bytes", 0.0)};
        if (run.value("run_type", "") == "aggregate") {
            if (run.value("aggregate_name", "") == "min")
                fastest[key] = measure;
            else if (run.value("aggregate_name", "") == "median")
                medians[key] = measure;
        } else {
            // emplace keeps the first plain run of a key and ignores its further repetitions.
            singles.emplace(key, measure);
        }
    }
    // emplace leaves a key that already has its "min" aggregate alone, so plain runs only fill the
    // gaps.
    for (const auto& [key, measure] : singles)
        fastest.emplace(key, measure);  // benchmarks run without repetitions
    // Has to follow the merge above, so that keys taken from plain runs get a median time as well.
    for (auto& [key, measure] : fastest) {
        const auto median = medians.find(key);
        measure.medianSeconds = median == medians.end() ? measure.seconds : median->second.seconds;
    }
    return fastest;
}

struct MemoryLine {
    double anonymousBytes = 0;
    double fileBackedBytes = 0;
    double fileBytes = 0;
    // Up to the end of RestoreState (fcat only; negative when the line has none).
    double restoredAnonymousBytes = -1;
    double restoredFileBackedBytes = -1;
};

// By "<side>/<n>".
std::map<std::string, MemoryLine> ReadMemory(const std::string& path) {
    std::map<std::string, MemoryLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        if (text.empty())
            continue;
        const json line = json::parse(text);
        // The key is side and package size, such as "yara/1000". A second line with the same key
        // overwrites the first through this reference.
        MemoryLine& read = lines[line.at("side").get<std::string>() + "/" +
                                 std::to_string(line.at("categories").get<std::uint64_t>())];
        // The assignment names three members only, so the restored figures go back to -1 and stay
        // there unless the line carries them.
        read = {line.at("anonymous_bytes").get<double>(),
                line.at("file_backed_bytes").get<double>(), line.at("file_bytes").get<double>()};
        if (line.contains("restored_anonymous_bytes")) {
            read.restoredAnonymousBytes = line.at("restored_anonymous_bytes").get<double>();
            read.restoredFileBackedBytes = line.at("restored_file_backed_bytes").get<double>();
        }
    }
    return lines;
}

// The pattern must hold exactly one conversion for a double. Results longer than 63 characters are
// cut.
std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Picks the largest unit in which the value is at least 1, with nanoseconds for everything
// smaller: 0.0025 gives "2.5 ms".
std::string Time(double seconds) {
    if (seconds >= 1)
        return Format("%.2f s", seconds);
    if (seconds >= 1e-3)
        return Format("%.3g ms", seconds * 1e3);
    if (seconds >= 1e-6)
        return Format("%.3g µs", seconds * 1e6);
    return Format("%.3g ns", seconds * 1e9);
}

std::string Rate(double bytesPerSecond) {
    return Format("%.1f MB/s", bytesPerSecond / 1e6);
}

// Units are decimal, as in Rate: 1,500,000 bytes give "1.5 MB" and 48,000 give "48 kB".
std::string Bytes(double bytes) {
    return bytes >= 1e6 ? Format("%.1f MB", bytes / 1e6) : Format("%.0f kB", bytes / 1e3);
}

// Shortens only exact thousands, so no size is rounded: 100000 gives "100k" but 1500 stays "1500".
std::string Count(std::uint64_t n) {
    if (n >= 1000 && n % 1000 == 0)
        return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

// Very small ratios are turned into fractions, as two decimals would show them as little more than
// zero: 0.004 gives "1/250", 0.5 gives "0.50×" and 12.4 gives "12×".
std::string Ratio(double ratio) {
    if (ratio < 0.01)
        return Format("1/%.0f", 1 / ratio);
    return ratio >= 10 ? Format("%.0f×", ratio) : Format("%.2f×", ratio);
}

// fcat's time over its anchor's: "fastest (median m)".
std::string TimeRatio(const Measure& fcat, const Measure& anchor) {
    // Median is divided by median and fastest by fastest, never one by the other. Without
    // repetitions medianSeconds equals seconds, so both figures come out the same.
    return Ratio(fcat.seconds / anchor.seconds) + " (median " +
           Ratio(fcat.medianSeconds / anchor.medianSeconds) + ")";
}

// Holds no rows: each call prints at once, so the order of calls is the order of the table, and
// Header has to come before the first Row.
class Table {
public:
    void Row(const std::string& figure, const std::string& n, const std::string& fcat,
             const std::string& anchor, const std::string& ratio) {
        std::cout << "| " << figure << " | " << n << " | " << fcat << " | " << anchor << " | "
                  << ratio << " |\n";
    }
    void Header() {
        std::cout << "| figure | N | fcat | anchor (same run) | ratio |\n"
                  << "|---|---|---|---|---|\n";
    }
};

// The pointer refers into the map and is valid while the map holds that entry. Callers treat
// nullptr as "not measured" and leave the row out, so a filtered benchmark run still gives a
// table.
const Measure* Find(const Measures& measures, const std::string& key) {
    const auto found = measures.find(key);
    return found == measures.end() ? nullptr : &found->second;
}

// Collects the package sizes measured under a prefix. The prefix should end in a slash:
// "match/fcat_miss/" then does not also pick up "match/fcat_miss_nonascii/". The set orders sizes
// as numbers, whereas the text keys of the map would put 100000 before 2000.
std::set<std::uint64_t> SizesOf(const Measures& measures, const std::string& prefix) {
    std::set<std::uint64_t> sizes;
    for (const auto& [key, measure] : measures) {
        // A thread key ends in its thread count part, which is no number for stoull to read, so it
        // is skipped here.
        if (key.rfind(prefix, 0) == 0 && key.find("threads:") == std::string::npos)
            sizes.insert(std::stoull(key.substr(key.rfind('/') + 1)));
    }
    return sizes;
}

void ThroughputRows(Table& table, const Measures& measures, const std::string& figure,
                    const std::string& label, const std::string& anchorSide,
                    const std::string& anchorLabel) {
    // The sizes come from fcat's side, so a size measured for the anchor alone gives no row.
    for (const std::uint64_t n : SizesOf(measures, figure + "/fcat/")) {
        const Measure* fcat = Find(measures, figure + "/fcat/" + std::to_string(n));
        const Measure* anchor = Find(measures, figure + "/" + anchorSide + "/" + std::to_string(n));
        if (!fcat || !anchor)
            continue;
        // Rates and times are both shown, but the ratio is taken from the times, so above 1 still
        // means fcat is behind.
        table.Row(
            label, Count(n), Rate(fcat->BytesPerSecond()) + " (" + Time(fcat->seconds) + ")",
            anchorLabel + " " + Rate(anchor->BytesPerSecond()) + " (" + Time(anchor->seconds) + ")",
            TimeRatio(*fcat, *anchor));
    }
}

// `figure` is "match" (the mixed mix), "allow" (the allow-list mix) or "distinct" (the
// allow-list mix of distinct applications).
void MatchRows(Table& table, const Measures& measures, const std::string& figure,
               const std::string& which, const std::string& label) {
    // The outcome is part of the side in these keys: figure "allow" and which "hit" read
    // "allow/fcat_hit/<n>" and "allow/yara_hit/<n>".
    for (const std::uint64_t n : SizesOf(measures, figure + "/fcat_" + which + "/")) {
        const std::string suffix = which + "/" + std::to_string(n);
        const Measure* fcat = Find(measures, figure + "/fcat_" + suffix);
        const Measure* yara = Find(measures, figure + "/yara_" + suffix);
        if (!fcat || !yara)
            continue;
        // Spreads the time of one match over the package: 2 ms for 1000 categories is shown as 2
        // µs per category.
        const double perCategory = 1.0 / static_cast<double>(n);
        table.Row(label, Count(n),
                  Time(fcat->seconds) + " (" + Time(fcat->seconds * perCategory) + "/category)",
                  "YARA scan " + Time(yara->seconds) + " (" + Time(yara->seconds * perCategory) +
                      "/category)",
                  TimeRatio(*fcat, *yara));
    }
}

// The growth of the time per match from 1k categories (or the smallest size measured) to
// the largest.
void GrowthRow(Table& table, const Measures& measures, const std::string& figure,
               const std::string& which, const std::string& label) {
    const std::set<std::uint64_t> sizes = SizesOf(measures, figure + "/fcat_" + which + "/");
    // Growth needs two different sizes; with fewer there is nothing to compare.
    if (sizes.size() < 2)
        return;
    // Starts from the first size of at least 1000, unless that is missing or is itself the
    // largest. Sizes 100, 1000 and 100000 compare 1000 with 100000; sizes 100 and 1000 compare 100
    // with 1000.
    const auto from = sizes.lower_bound(1000);
    const std::uint64_t low =
        from == sizes.end() || *from == *sizes.rbegin() ? *sizes.begin() : *from;
    const std::uint64_t high = *sizes.rbegin();
    // Both sizes were taken from keys with this same prefix, which is why the two results are used
    // without a null test.
    const Measure* first = Find(measures, figure + "/fcat_" + which + "/" + std::to_string(low));
    const Measure* last = Find(measures, figure + "/fcat_" + which + "/" + std::to_string(high));
    // The anchor here is fcat itself at the smaller size. From 1k to 100k categories a ratio of
    // 100 would be growth in proportion to N, and a smaller one less than that.
    table.Row(label, Count(low) + " → " + Count(high), Time(last->seconds),
              "at " + Count(low) + " " + Time(first->seconds), TimeRatio(*last, *first));
}

void WritePlotData(const Measures& measures, const std::string& path) {
    std::ofstream out(path);
    out << "# N fcat_hit_us fcat_miss_us yara_hit_us yara_miss_us, then the same four for the "
           "allow-list mix, then for the allow-list mix of distinct applications\n";
    // The mixed mix's hit runs decide which sizes get a line; a size measured only for another mix
    // is not plotted.
    for (const std::uint64_t n : SizesOf(measures, "match/fcat_hit/")) {
        const std::string size = std::to_string(n);
        // The order is the column order announced in the header line above, after N: four series
        // per mix, hit before miss and fcat before YARA. Changing it here means changing the
        // header and the plot script too.
        const Measure* series[] = {Find(measures, "match/fcat_hit/" + size),
                                   Find(measures, "match/fcat_miss/" + size),
                                   Find(measures, "match/yara_hit/" + size),
                                   Find(measures, "match/yara_miss/" + size),
                                   Find(measures, "allow/fcat_hit/" + size),
                                   Find(measures, "allow/fcat_miss/" + size),
                                   Find(measures, "allow/yara_hit/" + size),
                                   Find(measures, "allow/yara_miss/" + size),
                                   Find(measures, "distinct/fcat_hit/" + size),
                                   Find(measures, "distinct/fcat_miss/" + size),
                                   Find(measures, "distinct/yara_hit/" + size),
                                   Find(measures, "distinct/yara_miss/" + size)};
        out << n;
        // Times are written in microseconds. A series without a measurement writes NaN rather than
        // nothing, so later columns keep their positions.
        for (const Measure* measure : series)
            out << " " << (measure ? Format("%.3f", measure->seconds * 1e6) : "NaN");
        out << "\n";
    }
}

std::string ContextText(const json& context, const std::string& key) {
    // The "?" suits printed text; a caller that passes the result to std::stod gets an exception
    // from it instead.
    if (!context.contains(key))
        return "?";
    const json& value = context[key];
    // Strings are returned without the quotes that dump() would put around them; numbers go
    // through dump().
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

// The function-level try turns any exception, from unparsable JSON to a missing key, into a
// message and exit status 1; wrong usage gives 2.
int main(int argc, char** argv) try {
    if (argc != 4) {
        std::cerr << "usage: fcat_bench_report BENCH_JSON MEMORY_JSONL PLOT_DATA\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    const json document = json::parse(in);
    const json& context = document.at("context");
    // Both inputs are read in full before the first line is printed, so an error in either leaves
    // standard output empty.
    const Measures measures = ReadMeasures(document);
    const auto memory = ReadMemory(argv[2]);

    std::cout << "Machine: " << ContextText(context, "online_cores") << " online cores ("
              << ContextText(context, "num_cpus") << " CPUs at "
              << ContextText(context, "mhz_per_cpu") << " MHz), " << ContextText(context, "date")
              << "; YARA " << ContextText(context, "yara_version") << ".\n\n";

    std::cout
        << "Ratio: fcat's time (or memory) over its anchor's, both from this run; above 1 "
           "fcat is behind. Each time is the fastest of its repetitions; each ratio is that of the "
           "fastest repetitions, then that of the median ones.\n\n";
    Table table;
    table.Header();
    // The anchor is stored under the side name "expat", so its keys read "load/expat/<n>"; the
    // last argument is only the wording in the row.
    ThroughputRows(table, measures, "load", "package load (open, GetCategories, walk rules)",
                   "expat", "expat, empty handlers:");
    // Release is set against fcat's own load of the same size instead of a peer. Its ratio is of
    // the fastest times only, without a median.
    for (const std::uint64_t n : SizesOf(measures, "release/fcat/")) {
        const Measure* release = Find(measures, "release/fcat/" + std::to_string(n));
        const Measure* load = Find(measures, "load/fcat/" + std::to_string(n));
        if (release && load) {
            table.Row("package release (last references dropped)", Count(n), Time(release->seconds),
                      "its package load " + Time(load->seconds),
                      Ratio(release->seconds / load->seconds));
        }
    }
    ThroughputRows(table, measures, "set_categories", "SetCategories (write, read back, tree)",
                   "mmap", "mmap + msync of as many bytes:");
    for (const std::uint64_t n : SizesOf(measures, "restore/fcat/")) {
        const Measure* fcat = Find(measures, "restore/fcat/" + std::to_string(n));
        const Measure* yara = Find(measures, "restore/yara/" + std::to_string(n));
        if (fcat && yara) {
            table.Row("RestoreState (new categorizer)", Count(n), Time(fcat->seconds),
                      "yr_rules_load + destroy " + Time(yara->seconds), TimeRatio(*fcat, *yara));
            // Nested in the restore row because it reuses that row's YARA time as its anchor;
            // without a YARA measurement neither row appears.
            if (const Measure* first =
                    Find(measures, "restore/fcat_first_match/" + std::to_string(n))) {
                table.Row("RestoreState and the first match (which builds the index)", Count(n),
                          Time(first->seconds), "yr_rules_load + destroy " + Time(yara->seconds),
                          TimeRatio(*first, *yara));
            }
        }
    }
    // Each package mix: its benchmarks' prefix, how the match rows name it and how the
    // growth rows do (the first mix goes unnamed there).
    struct Mix {
        // The prefix has to equal the figure part of the benchmark keys, while the two labels are
        // free text that ends in its own separator.
        const char* prefix;
        const char* label;
        const char* growthLabel;
    };
    constexpr Mix kMixes[] = {{"match", "ASCII, ", ""},
                              {"allow", "allow-list mix, ", "allow-list mix, "},
                              {"distinct", "allow-list mix of distinct applications, ",
                               "allow-list mix of distinct applications, "}};
    constexpr std::pair<const char*, const char*> kOutcomes[] = {{"hit", "~1% match"},
                                                                 {"miss", "no match"}};
    // Two passes over the mixes, not one, keep all match rows together ahead of all growth rows.
    for (const Mix& mix : kMixes) {
        for (const auto& [outcome, said] : kOutcomes)
            MatchRows(table, measures, mix.prefix, outcome,
                      std::string("uncached MatchCategories, ") + mix.label + said);
    }
    for (const Mix& mix : kMixes) {
        for (const auto& [outcome, said] : kOutcomes)
            GrowthRow(table, measures, mix.prefix, outcome,
                      std::string("time per match as N grows, ") + mix.growthLabel + said);
    }
    // These names are part of the keys, as in "index_build_allow/plain/<n>", so they must match
    // the benchmarks' names.
    for (const char* mix : {"mixed", "allow"}) {
        const std::string figure = std::string("index_build_") + mix;
        for (const std::uint64_t n : SizesOf(measures, figure + "/fcat/")) {
            const Measure* indexed = Find(measures, figure + "/fcat/" + std::to_string(n));
            const Measure* plain = Find(measures, figure + "/plain/" + std::to_string(n));
            if (!indexed || !plain)
                continue;
            // The comparison goes through std::string because mix is a const char*, and comparing
            // two of those would compare addresses.
            const std::string mixLabel = mix == std::string("allow") ? "allow-list" : "mixed";
            table.Row("image build with its index, " + mixLabel + " mix", Count(n),
                      Time(indexed->seconds), "image alone " + Time(plain->seconds),
                      TimeRatio(*indexed, *plain));
            // Context entries of the allow-list package start with "allow-n1000." and those of the
            // mixed one with "n1000.".
            const std::string prefix =
                (mix == std::string("allow") ? "allow-n" : "n") + std::to_string(n) + ".";
            // Only index_bytes is tested for. Where it is present, image_bytes must be as well, or
            // std::stod throws on the "?" and the report stops.
            if (context.contains(prefix + "index_bytes")) {
                const double image = std::stod(ContextText(context, prefix + "image_bytes"));
                const double index = std::stod(ContextText(context, prefix + "index_bytes"));
                // The ratio counts the image on both sides: an image of 10 MB with an index of 5
                // MB gives 1.50×.
                table.Row("image memory with its index, " + mixLabel + " mix (" +
                              ContextText(context, prefix + "always_rules") + " of " +
                              ContextText(context, prefix + "rules") + " rules always evaluated)",
                          Count(n), Bytes(image + index), "image alone " + Bytes(image),
                          Ratio((image + index) / image));
            }
        }
    }
    // Compares fcat with itself, so the ratio shows what non-ASCII text adds to a match that finds
    // nothing.
    for (const std::uint64_t n : SizesOf(measures, "match/fcat_miss_nonascii/")) {
        const Measure* other = Find(measures, "match/fcat_miss_nonascii/" + std::to_string(n));
        const Measure* ascii = Find(measures, "match/fcat_miss/" + std::to_string(n));
        if (other && ascii) {
            table.Row("uncached MatchCategories, non-ASCII, no match", Count(n),
                      Time(other->seconds), "fcat, ASCII, no match " + Time(ascii->seconds),
                      TimeRatio(*other, *ascii));
        }
    }
    // In these keys "hit" stands where the side usually does and means a hit in the result cache,
    // whereas the "fcat_hit" below is the description that matches categories.
    for (const std::uint64_t n : SizesOf(measures, "cache/hit/")) {
        const Measure* hit = Find(measures, "cache/hit/" + std::to_string(n));
        const Measure* uncached = Find(measures, "match/fcat_hit/" + std::to_string(n));
        if (hit && uncached) {
            table.Row("result-cache hit", Count(n),
                      Time(hit->seconds) + " (median " + Time(hit->medianSeconds) + ")",
                      "uncached match of the same file " + Time(uncached->seconds),
                      TimeRatio(*hit, *uncached));
        }
    }
    // Walks the keys directly, since SizesOf leaves thread runs out. "threads/fcat/1000/threads:4"
    // splits into the base "threads/fcat/1000", the thread count "4" and the size "1000".
    for (const auto& [key, measure] : measures) {
        if (key.rfind("threads/fcat/", 0) != 0)
            continue;
        const std::string base = key.substr(0, key.rfind('/'));
        const Measure* one = Find(measures, base + "/threads:1");
        const std::string threads = key.substr(key.rfind(':') + 1);
        // The single-threaded run is the baseline of the others and gets no row of its own;
        // without it the whole group is dropped.
        if (!one || threads == "1")
            continue;
        const std::string n = base.substr(base.rfind('/') + 1);
        // This ratio is a speed-up, so here more is better. At 2 ms per match on one thread and
        // 0.625 ms on four, the rates are 500 and 1600 matches/s and the speed-up 3.20×. The
        // median figure divides one thread's time by that of many, the other way round from
        // TimeRatio, to give the same direction.
        table.Row("MatchCategories from " + threads + " threads, one categorizer",
                  Count(std::stoull(n)), Format("%.0f matches/s", measure.PerSecond()),
                  "1 thread " + Format("%.0f matches/s", one->PerSecond()),
                  "speed-up " + Ratio(measure.PerSecond() / one->PerSecond()) + " (median " +
                      Ratio(one->medianSeconds / measure.medianSeconds) + "; ideal " + threads +
                      ")");
    }
    // Splits "<side>/<n>" at its slash. The map is ordered by text, so the fcat lines come before
    // the yara lines.
    for (const auto& [key, line] : memory) {
        const std::string side = key.substr(0, key.find('/'));
        const std::string n = Count(std::stoull(key.substr(key.find('/') + 1)));
        // Heap and file-backed growth are added, so mapped pages count towards the ratio only as
        // far as they became resident.
        const double resident = line.anonymousBytes + line.fileBackedBytes;
        const std::string held = Bytes(resident) + " (heap " + Bytes(line.anonymousBytes) +
                                 ", mapped " + Bytes(line.fileBackedBytes) + ")";
        if (side == "fcat") {
            // The default of -1 marks a line without restored figures, while a growth of 0 is a
            // valid result and still gets its row.
            if (line.restoredAnonymousBytes >= 0) {
                const double restored = line.restoredAnonymousBytes + line.restoredFileBackedBytes;
                table.Row("resident memory of a restored categorizer", n,
                          Bytes(restored) + " (heap " + Bytes(line.restoredAnonymousBytes) +
                              ", mapped " + Bytes(line.restoredFileBackedBytes) + ")",
                          "its cache file " + Bytes(line.fileBytes),
                          Ratio(restored / line.fileBytes));
            }
            table.Row("resident memory after RestoreState and one match", n, held,
                      "its cache file " + Bytes(line.fileBytes), Ratio(resident / line.fileBytes));
        } else {
            // Every side other than fcat lands here and is labelled as YARA. Its ratio is to its
            // own compiled file, as fcat's is to its cache file, so the two ratios have different
            // bases.
            table.Row("(peer) resident memory of loaded YARA rules", n, held,
                      "compiled rules file " + Bytes(line.fileBytes),
                      Ratio(resident / line.fileBytes));
        }
    }
    // These keys end in a word instead of a size, so they are looked up by name and the N column
    // holds a dash.
    for (const char* text : {"ascii", "nonascii"}) {
        const Measure* fold = Find(measures, std::string("fold/fcat/") + text);
        const Measure* copy = Find(measures, std::string("fold/copy/") + text);
        if (fold && copy) {
            table.Row(std::string("case folding of a path, ") +
                          (text == std::string("ascii") ? "ASCII" : "non-ASCII"),
                      "-", Time(fold->seconds), "plain copy " + Time(copy->seconds),
                      TimeRatio(*fold, *copy));
        }
    }
    // The compile times come from the context as single figures in seconds, so the ratio has no
    // median. They are listed only for sizes that also have a restore measurement.
    for (const std::uint64_t n : SizesOf(measures, "restore/fcat/")) {
        const std::string prefix = "n" + std::to_string(n) + ".";
        if (!context.contains(prefix + "fcat_compile_s"))
            continue;
        // When the entry for fcat exists the one for YARA is required too, because std::stod
        // throws on the "?" of a missing key.
        const double fcat = std::stod(ContextText(context, prefix + "fcat_compile_s"));
        const double yara = std::stod(ContextText(context, prefix + "yara_compile_s"));
        table.Row("(once) first SetCategories", Count(n), Time(fcat),
                  "YARA compilation " + Time(yara), Ratio(fcat / yara));
    }

    // Comes last, so an exception while the table is printed leaves the plot file as it was.
    WritePlotData(measures, argv[3]);
    return 0;
} catch (const std::exception& e) {
    // Rows printed before the error stay on standard output, so callers should judge the run by
    // its exit status.
    std::cerr << "fcat_bench_report: " << e.what() << "\n";
    return 1;
}
