// fcat fileinfo: the description fcat derives from a file, by package field names.

#include <iostream>

#include "fcat/commands/command_context.h"
#include "fcat/description.h"
#include "fcat/file_names.h"
#include "fcat/table.h"

namespace fcat {
namespace {

// Turns each given path into a list of named fields and prints it as a table, or collects all
// paths into one JSON array. Every field carries two forms, one for JSON and one for people, so
// both outputs come from the same list. The name and path entries are overwritten after the list
// is built, which ties the callback to the list's order. A path that raises a filesystem error is
// reported and skipped, and the rest go on.
struct Field {
    std::string name;
    nlohmann::json value;  // a string or a number
    std::string shown;     // for people
};

// The switch has no default, so a compiler can warn about an enumerator without a case. A number
// outside the enum matches no case and ends up as "unknown".
std::string FormatName(std::uint32_t format) {
    switch (static_cast<fc::host::FileFormat>(format)) {
        case fc::host::FileFormat::Other:
            return "other";
        case fc::host::FileFormat::ElfExecutable:
            return "ELF executable";
        case fc::host::FileFormat::ElfSharedObject:
            return "ELF shared object";
        case fc::host::FileFormat::Script:
            return "script";
        case fc::host::FileFormat::Pe:
            return "PE";
        case fc::host::FileFormat::MachO:
            return "Mach-O";
    }
    return "unknown";
}

// Joins the names of the known bits that are set, in the order of the add calls. PackageOwned and
// ChecksumMatches together give "package owned, checksum matches". With none of the three set the
// result is "none", even if other bits are.
std::string FlagNames(std::uint32_t flags) {
    namespace bits = fc::host::signature_flags;
    std::string names;
    const auto add = [&](std::uint32_t bit, const char* name) {
        if (flags & bit)
            names += (names.empty() ? "" : ", ") + std::string(name);
    };
    add(bits::PackageOwned, "package owned");
    add(bits::ChecksumRecorded, "checksum recorded");
    add(bits::ChecksumMatches, "checksum matches");
    return names.empty() ? "none" : names;
}

// Text needs no separate form for people, so the UTF-8 string serves as both value and shown.
Field Text(const char* name, const std::u16string& value) {
    const std::string text = Utf8(value);
    return {name, text, text};
}

// JSON gets the bare number, and the meaning goes only into the shown form: 7 with the meaning "x"
// is shown as "7 (x)", and as "7" without one.
Field Number(const char* name, std::uint32_t value, const std::string& meaning = {}) {
    return {name, value,
            meaning.empty() ? std::to_string(value) : std::to_string(value) + " (" + meaning + ")"};
}

// File.Name and File.Path must stay the first two entries, because the command's callback replaces
// them by index. The order here is also the row order of the table.
std::vector<Field> Fields(const fc::FileInfo5& info) {
    return {
        Text("File.Name", info.fileName),
        Text("File.Path", info.filePath),
        Text("Vendor.Name", info.vendorName),
        Text("Product.Name", info.productName),
        Text("Product.Version", info.productVersion.text),
        Text("File.Version", info.fileVersion.text),
        Text("Os.Version", info.osVersion.text),
        Text("Package.Name", info.packageName),
        Text("MarketCategory", info.marketCategory),
        Text("Hash", info.hash),
        Text("File.Md5Hash", info.md5Hash),
        Text("File.Sha256Hash", info.sha256Hash),
        Text("Certificate.Issuer", info.certificateIssuer),
        Text("Certificate.Subject", info.certificateSubject),
        Text("Certificate.Serial", info.certificateSerial),
        Text("Certificate.Thumbprint", info.certificateThumbprint),
        Text("Certificate.PublicKey", info.certificatePublicKey),
        Number("File.Format", info.fileFormat, FormatName(info.fileFormat)),
        Number("Signature.Flags", info.signatureFlags, FlagNames(info.signatureFlags)),
        Number("File.RepStatus", info.repStatus),
        Number("Domain", info.domain),
    };
}

}  // namespace

void AddFileInfoCommand(CLI::App& app, CommandContext& context) {
    // Shared with the callback, since CLI11 writes into the vector through a reference when it
    // parses.
    auto paths = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand(
        "fileinfo",
        "Print the description fcat derives from files, every field by its package field name.");
    command->footer(
        "A path that cannot be described is reported (on stderr, or as {\"path\", \"error\"} in\n"
        "JSON) and the others follow; the exit status is then 2.\n"
        "Example: fcat fileinfo /usr/bin/ssh\n         fcat fileinfo --json /usr/bin/* | jq "
        "'.[][\"Package.Name\"]'");
    command->add_option("paths", *paths, "Files")->required();
    command->callback([&context, paths] {
        Session& session = context.GetSession();
        // Filled in JSON mode only and printed once after the loop, so the output is a single
        // array even for one path or when some paths failed.
        nlohmann::json documents = nlohmann::json::array();
        bool first = true;
        for (const std::string& path : *paths) {
            std::vector<Field> fields;
            try {
                const fc::host::FileFacts facts = session.Describe(path);
                fields = Fields(DescribeFacts(facts));
                // Shown in the written form, which gives back the name's bytes.
                fields[0].value = fields[0].shown = EscapeFileName(facts.name);
                fields[1].value = fields[1].shown = EscapeFileName(facts.path);
            } catch (const std::filesystem::filesystem_error& e) {
                // Only filesystem errors are handled per path. Another type of exception leaves
                // the callback and ends the run before the JSON array is printed.
                const std::string error = FileErrorText(e);
                // Later paths do not reset this, so one failed path is enough to decide the exit
                // status.
                context.exitCode = kExitError;
                if (context.options.json)
                    documents.push_back({{"path", EscapeFileName(path)}, {"error", error}});
                else
                    std::cerr << "fcat: " << EscapeFileName(path) << ": " << error << '\n';
                continue;
            }
            if (context.options.json) {
                // nlohmann::json keeps object keys sorted, so the JSON fields come out by name and
                // not in table order.
                nlohmann::json object = nlohmann::json::object();
                for (const Field& field : fields)
                    object[field.name] = field.value;
                documents.push_back(object);
                continue;
            }
            // The blank line separates tables. A failed path leaves first as it was, so the first
            // table printed has no blank line above it even when earlier paths failed.
            if (!first)
                std::cout << '\n';
            first = false;
            Table table({"FIELD", "VALUE"});
            for (const Field& field : fields)
                table.AddRow({field.name, field.shown});
            table.Print(std::cout);
        }
        // The replace handler writes U+FFFD for bytes that are not valid UTF-8. The default
        // handler would throw instead, and the results of all paths would be lost with it.
        if (context.options.json)
            std::cout << documents.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                      << '\n';
    });
}

}  // namespace fcat
