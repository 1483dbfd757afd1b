/*
 * Times case folding of two fixed paths and, as the anchor, a plain copy of the same text. Both
 * loops reuse one output string reserved before timing starts and report throughput in input
 * bytes, so their rates compare directly.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "engine/case_folding/case_folding.h"
#include "suite/benchmarks.h"

namespace fc::bench {
namespace {

// Typical paths of a file description: one in ASCII, one with German, Cyrillic and Greek
// names (ß folds to two letters, so the folded text is longer).
constexpr std::u16string_view kAsciiPath =
    u"/usr/lib/x86_64-linux-gnu/ImageMagick-6.9.11/Modules-Q16/Coders/PNG.so";
constexpr std::u16string_view kNonAsciiPath =
    u"/home/Jürgen/Документы/Überprüfung/ΣΥΣΤΗΜΑ-Straße.EXE";

void Fold(benchmark::State& state, std::u16string_view text) {
    // Reserved before the loop, so growing the string is not timed while the result stays within
    // four units per input unit. The ASCII path has 70 units, which gives room for 280.
    std::u16string out;
    out.reserve(4 * text.size());
    for (auto _ : state) {
        FoldCase(text, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts input rather than folded units: ß lengthens the output, and counting that would
    // credit folding with more bytes than the copy. The ASCII path counts 140 bytes per iteration.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}

void Copy(benchmark::State& state, std::u16string_view text) {
    std::u16string out;
    out.reserve(4 * text.size());
    for (auto _ : state) {
        out.assign(text);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}

}  // namespace

void RegisterCaseFolding() {
    Quick(benchmark::RegisterBenchmark("fold/fcat/ascii",
                                       [](auto& state) { Fold(state, kAsciiPath); }));
    Quick(benchmark::RegisterBenchmark("fold/copy/ascii",
                                       [](auto& state) { Copy(state, kAsciiPath); }));
    Quick(benchmark::RegisterBenchmark("fold/fcat/nonascii",
                                       [](auto& state) { Fold(state, kNonAsciiPath); }));
    Quick(benchmark::RegisterBenchmark("fold/copy/nonascii",
                                       [](auto& state) { Copy(state, kNonAsciiPath); }));
}

}  // namespace fc::bench
