// fcat compile / pack / unpack: working on the package itself.

#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "fcat/category_view.h"
#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "framework/trace.h"
#include "host/xms.h"

namespace fcat {
namespace {

// 100-ns intervals since 1601-01-01 UTC as "2026-12-01T00:00:00Z".
std::string FormatReleaseDate(std::uint64_t releaseDate) {
    // Dividing by the first constant turns intervals into seconds, and subtracting the second
    // moves the origin to the Unix epoch. For example, 134405568000000000 becomes 13440556800
    // seconds since 1601, then 1796083200 since 1970, which is 2026-12-01T00:00:00Z.
    constexpr std::uint64_t kIntervalsPerSecond = 10'000'000;
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600;
    const std::time_t seconds =
        static_cast<std::time_t>(releaseDate / kIntervalsPerSecond - kSecondsFrom1601To1970);
    std::tm utc{};
    // gmtime_r fills the caller's struct and applies no time zone, which the literal Z in the
    // format depends on.
    gmtime_r(&seconds, &utc);
    // The text takes 20 characters and a terminator for a four-digit year, so 32 leaves room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A failed call is not an error for the command: the empty result is printed as "none", or as null
// in JSON.
std::optional<std::uint64_t> ReleaseDate(Session& session) {
    fc::BasesVersion version;
    if (OQA_FAILED(session.Package().GetBasesVersion(&version)))
        return std::nullopt;
    return version.releaseDate;
}

// Counts by walking the enumerator to its end. The result of GetCategories is checked before the
// pointer it fills is used.
std::size_t CountCategories(fc::IFileCategorizer5& categorizer) {
    const auto source = oqa::query_interface_cast<fc::ICategorySource>(&categorizer);
    oqa::Ptr<oqa::IEnumerator> categories;
    CheckModule(source->GetCategories(categories.Ref()), "cannot list the compiled categories");
    return CollectCategories(categories.Get()).size();
}

// Works on a copy, as replace_extension changes the path in place. Only the last extension is
// swapped: "a.b.xml" with ".xms" gives "a.b.xms", and a name without an extension gets it
// appended.
std::filesystem::path SwapExtension(const std::filesystem::path& input, const char* extension) {
    std::filesystem::path output = input;
    return output.replace_extension(extension);
}

}  // namespace

void AddCompileCommand(CLI::App& app, CommandContext& context) {
    CLI::App* command = app.add_subcommand(
        "compile", "Compile the package into the cache file and save the categorizer state.");
    command->footer(
        "Example: fcat compile --package my-package/index.xml --cache /var/cache/fcat/my.cache");
    command->callback([&context] {
        Session& session = context.GetSession();
        // Comes before the categorizer is requested, so that if this throws, no compilation has
        // been started.
        session.RequireSavedState();
        const auto categorizer = session.Categorizer(CacheUse::Compile);
        const std::size_t count = CountCategories(*categorizer);
        const auto release = ReleaseDate(session);
        if (context.options.json) {
            // The keys are the same whether or not a release date is known; basesVersion is then
            // null and not left out.
            std::cout << nlohmann::json{{"categories", count},
                                        {"basesVersion",
                                         release ? nlohmann::json(FormatReleaseDate(*release))
                                                 : nlohmann::json(nullptr)},
                                        {"cache", session.CachePath().string()},
                                        {"state", session.StatePath().string()}}
                             .dump(2)
                      << '\n';
            return;
        }
        std::cout << "Categories:    " << count << '\n'
                  << "Bases version: " << (release ? FormatReleaseDate(*release) : "none") << '\n'
                  << "Cache:         " << session.CachePath().string() << '\n'
                  << "State:         " << session.StatePath().string() << '\n';
    });
}

// The first bytes of a zstd frame, which every .xms file starts with.
bool IsPacked(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened or has fewer than four bytes makes the read fail and counts as
    // not packed. The error, if there is one, is then left to the code that packs the file.
    char magic[4] = {};
    return in.read(magic, sizeof magic) && std::memcmp(magic, "\x28\xB5\x2F\xFD", 4) == 0;
}

void AddPackCommands(CLI::App& app, CommandContext& context) {
    // Each of the two subcommands gets its own instance, so the options of one never show up in
    // the other.
    struct Paths {
        std::string input, output;
        bool force = false;
    };
    // Registers one subcommand; pack and unpack differ only in the arguments passed here. The
    // extension pointer is kept by the callback, so it must outlive this call, as a string literal
    // does.
    const auto add = [&](const char* name, const char* help, const char* example,
                         const char* extension, bool pack) {
        auto paths = std::make_shared<Paths>();
        CLI::App* command = app.add_subcommand(name, help);
        command->footer(example);
        command->add_option("input", paths->input, "Input file")
            ->required()
            ->check(CLI::ExistingFile);
        command->add_option("-o,--output", paths->output,
                            std::string("Output file (default: the input with ") + extension + ")");
        command->add_flag("-f,--force", paths->force, "Replace the output file when it exists");
        // Runs after add has returned, so paths, extension and pack are captured by value; context
        // is captured by reference and must outlive the app.
        command->callback([&context, paths, extension, pack] {
            const std::filesystem::path output = paths->output.empty()
                                                     ? SwapExtension(paths->input, extension)
                                                     : std::filesystem::path(paths->output);
            // Only pack looks at the content of its input first, to avoid packing twice. This and
            // the check for an existing output both come before anything is written.
            if (pack && IsPacked(paths->input))
                throw Failure(paths->input + " is packed already (unpack it first)");
            // With an error code, exists returns false on failure and does not throw. The command
            // then carries on, and the pack or unpack call meets the problem itself.
            std::error_code error;
            if (!paths->force && std::filesystem::exists(output, error))
                throw Failure(output.string() + " exists (use --force to replace it)");
            if (pack) {
                fc::host::PackFile(paths->input, output);
            } else {
                fc::host::UnpackFile(paths->input, output);
            }
            // Reached only when the call above did not throw, so a printed path means that the
            // step finished.
            if (context.options.json) {
                std::cout
                    << nlohmann::json{{"input", paths->input}, {"output", output.string()}}.dump(2)
                    << '\n';
            } else {
                std::cout << output.string() << '\n';
            }
        });
    };
    add("pack", "Pack an .xml file into an .xms file",
        "Example: fcat pack archivers.xml -o archivers.xms", ".xms", true);
    add("unpack", "Unpack an .xms file into an .xml file", "Example: fcat unpack archivers.xms",
        ".xml", false);
}

}  // namespace fcat
