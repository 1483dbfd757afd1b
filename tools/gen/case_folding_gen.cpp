// Generates src/engine/case_folding/case_folding_table.h: the full case folding of
// Unicode 11.0 (the common and full mappings; simple and Turkic ones left out) as a
// two-stage lookup table.
//
// Development tool only, run by hand; its output is checked in. ICU's full case folding
// (u_strFoldCase with default options) restricted to code points that Unicode 11.0 already
// assigned yields exactly the 11.0 mappings: case folding of assigned characters never
// changes between versions, so newer ICU data only adds code points, which the age test
// drops.
//
// Build and run from the repository root (or use tools/gen/CMakeLists.txt):
//   g++ -std=c++20 -O2 tools/gen/case_folding_gen.cpp -o /tmp/case_folding_gen
//       $(pkg-config --cflags --libs icu-uc)
//   /tmp/case_folding_gen src/engine/case_folding/case_folding_table.h
//   clang-format -i src/engine/case_folding/case_folding_table.h

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr std::size_t kMaxMultiUnits = 3;
// The counts Unicode 11.0's CaseFolding.txt gives for its C and F entries.
constexpr std::size_t kExpectedMappings = 1480;
constexpr std::size_t kExpectedMultiMappings = 104;

struct Mapping {
    char32_t from;
    std::vector<char32_t> to;
};

bool AssignedByUnicode11(char32_t cp) {
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(cp), age);
    const UVersionInfo unassigned = {0, 0, 0, 0};
    if (std::equal(age, age + U_MAX_VERSION_LENGTH, unassigned))
        return false;
    return age[0] < 11 || (age[0] == 11 && age[1] == 0);
}

std::u16string EncodeUtf16(const std::vector<char32_t>& cps) {
    std::u16string out;
    for (const char32_t cp : cps) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::vector<char32_t> DecodeUtf16(const UChar* units, int32_t length) {
    std::vector<char32_t> cps;
    for (int32_t i = 0; i < length;) {
        UChar32 cp;
        U16_NEXT(units, i, length, cp);
        cps.push_back(static_cast<char32_t>(cp));
    }
    return cps;
}

std::vector<Mapping> CollectMappings() {
    std::vector<Mapping> mappings;
    for (char32_t cp = 0; cp <= kMaxCodePoint; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (!AssignedByUnicode11(cp))
            continue;
        const std::u16string source = EncodeUtf16({cp});
        UChar folded[16];
        UErrorCode error = U_ZERO_ERROR;
        const int32_t length =
            u_strFoldCase(folded, 16, reinterpret_cast<const UChar*>(source.data()),
                          static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &error);
        if (U_FAILURE(error)) {
            std::fprintf(stderr, "u_strFoldCase failed for U+%04X\n", unsigned(cp));
            std::exit(1);
        }
        std::vector<char32_t> target = DecodeUtf16(folded, length);
        if (target.size() == 1 && target[0] == cp)
            continue;
        mappings.push_back({cp, std::move(target)});
    }
    return mappings;
}

struct Table {
    unsigned blockShift = 0;
    std::vector<std::uint16_t> blockIndex;
    std::vector<std::uint16_t> entries;
    std::vector<std::int32_t> deltas;        // index 0 unused
    std::vector<std::u16string> multiFolds;  // entry kFirstMulti + i
    std::uint16_t firstMulti = 0;
    char32_t lastMapped = 0;

    std::size_t Bytes() const {
        const std::size_t indexWidth = blockIndex.empty() ? 0 : (Blocks() <= 256 ? 1 : 2);
        return blockIndex.size() * indexWidth + entries.size() * 2 + deltas.size() * 4 +
               multiFolds.size() * (kMaxMultiUnits + 1) * 2;
    }
    std::size_t Blocks() const { return entries.size() >> blockShift; }
};

Table BuildTable(const std::vector<Mapping>& mappings, unsigned blockShift) {
    Table table;
    table.blockShift = blockShift;
    table.lastMapped = mappings.back().from;

    std::map<std::int32_t, std::uint16_t> deltaIndex;
    table.deltas.push_back(0);
    for (const Mapping& m : mappings) {
        if (m.to.size() != 1)
            continue;
        const std::int32_t delta =
            static_cast<std::int32_t>(m.to[0]) - static_cast<std::int32_t>(m.from);
        if (deltaIndex.emplace(delta, static_cast<std::uint16_t>(table.deltas.size())).second)
            table.deltas.push_back(delta);
    }
    table.firstMulti = static_cast<std::uint16_t>(table.deltas.size());

    std::vector<std::uint16_t> flat(table.lastMapped + 1, 0);
    for (const Mapping& m : mappings) {
        if (m.to.size() == 1) {
            flat[m.from] = deltaIndex.at(static_cast<std::int32_t>(m.to[0]) -
                                         static_cast<std::int32_t>(m.from));
        } else {
            const std::u16string units = EncodeUtf16(m.to);
            if (units.size() > kMaxMultiUnits) {
                std::fprintf(stderr, "U+%04X folds to %zu units\n", unsigned(m.from), units.size());
                std::exit(1);
            }
            flat[m.from] = static_cast<std::uint16_t>(table.firstMulti + table.multiFolds.size());
            table.multiFolds.push_back(units);
        }
    }

    const std::size_t blockSize = std::size_t{1} << blockShift;
    flat.resize((flat.size() + blockSize - 1) / blockSize * blockSize, 0);
    std::map<std::vector<std::uint16_t>, std::uint16_t> blocks;
    for (std::size_t start = 0; start < flat.size(); start += blockSize) {
        std::vector<std::uint16_t> block(flat.begin() + start, flat.begin() + start + blockSize);
        auto [it, inserted] = blocks.emplace(block, static_cast<std::uint16_t>(blocks.size()));
        if (inserted)
            table.entries.insert(table.entries.end(), block.begin(), block.end());
        table.blockIndex.push_back(it->second);
    }
    return table;
}

enum class Digits { Decimal, Hex };

void WriteArray(std::ofstream& out, const char* type, const char* name, const auto& values,
                Digits digits) {
    out << "inline constexpr " << type << " " << name << "[] = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 12 == 0)
            out << "\n    ";
        char text[32];
        if (digits == Digits::Hex)
            std::snprintf(text, sizeof text, "0x%04X,", unsigned(values[i]));
        else
            std::snprintf(text, sizeof text, "%d,", int(values[i]));
        out << text << (i % 12 == 11 ? "" : " ");
    }
    out << "\n};\n\n";
}

void WriteTable(const Table& table, std::size_t mappingCount, std::size_t multiCount,
                const char* path) {
    std::ofstream out(path);
    out << "#pragma once\n"
           "// Generated by tools/gen/case_folding_gen.cpp; do not edit.\n"
           "// Full case folding of Unicode 11.0 as a two-stage table: kBlockIndex[cp >> "
           "kBlockShift]\n"
           "// selects a block of kEntries; an entry is 0 (no mapping), below kFirstMultiEntry "
           "an index\n"
           "// into kDeltas (a single code point cp + delta), else an index into kMultiFolds "
           "(UTF-16).\n\n"
           "#include <cstddef>\n#include <cstdint>\n\n"
           "namespace fc::detail::case_folding_table {\n\n";
    char text[128];
    std::snprintf(text, sizeof text, "inline constexpr char32_t kLastMapped = 0x%04X;\n",
                  unsigned(table.lastMapped));
    out << text;
    out << "inline constexpr unsigned kBlockShift = " << table.blockShift << ";\n";
    out << "inline constexpr std::uint16_t kFirstMultiEntry = " << table.firstMulti << ";\n";
    out << "inline constexpr std::size_t kMappingCount = " << mappingCount << ";\n";
    out << "inline constexpr std::size_t kMultiMappingCount = " << multiCount << ";\n\n";
    WriteArray(out, table.Blocks() <= 256 ? "std::uint8_t" : "std::uint16_t", "kBlockIndex",
               table.blockIndex, Digits::Decimal);
    WriteArray(out, "std::uint16_t", "kEntries", table.entries, Digits::Decimal);
    WriteArray(out, "std::int32_t", "kDeltas", table.deltas, Digits::Decimal);
    out << "struct MultiFold {\n    std::uint8_t length;\n    char16_t units[" << kMaxMultiUnits
        << "];\n};\n\n";
    out << "inline constexpr MultiFold kMultiFolds[] = {\n";
    for (const std::u16string& units : table.multiFolds) {
        out << "    {" << units.size() << ", {";
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::snprintf(text, sizeof text, "%s0x%04X", i ? ", " : "", unsigned(units[i]));
            out << text;
        }
        out << "}},\n";
    }
    out << "};\n\n}  // namespace fc::detail::case_folding_table\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output header>\n", argv[0]);
        return 2;
    }
    const std::vector<Mapping> mappings = CollectMappings();
    const std::size_t multi = std::count_if(mappings.begin(), mappings.end(),
                                            [](const Mapping& m) { return m.to.size() > 1; });
    std::printf("%zu mappings, %zu to several code points\n", mappings.size(), multi);
    if (mappings.size() != kExpectedMappings || multi != kExpectedMultiMappings) {
        std::fprintf(stderr, "expected %zu and %zu: the ICU data does not match Unicode 11.0\n",
                     kExpectedMappings, kExpectedMultiMappings);
        return 1;
    }

    Table best;
    for (unsigned shift = 3; shift <= 9; ++shift) {
        Table candidate = BuildTable(mappings, shift);
        std::printf("block shift %u: %zu blocks, %zu bytes\n", shift, candidate.Blocks(),
                    candidate.Bytes());
        if (best.entries.empty() || candidate.Bytes() < best.Bytes())
            best = std::move(candidate);
    }
    std::printf("chosen block shift %u (%zu bytes)\n", best.blockShift, best.Bytes());
    WriteTable(best, mappings.size(), multi, argv[1]);
    return 0;
}
