/*
 * Wraps libyara's C interface in owning C++ types and turns its error codes into exceptions. A
 * YaraLibrary must exist before rules are compiled or loaded, and must outlive them.
 * YaraRules::Compile or Load yields the rules, a YaraScanner is created over them, and each scan
 * takes a YaraDescription whose fields become external variables. Matches come back through a
 * callback that writes into the scanner object, so Scan and MatchingRules share one path through
 * Run.
 */
#include "support/yara_peer.h"

#include <yara.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "framework/text.h"
#include "generator/yara_rules_writer.h"

namespace fc::bench {
namespace {

void CheckYara(int code, const std::string& what) {
    if (code != ERROR_SUCCESS)
        throw std::runtime_error(what + " failed with YARA error " + std::to_string(code));
}

// Filled by CollectMessage during compilation; count also includes the errors whose text was
// dropped.
struct CompilerMessages {
    std::string text;
    int count = 0;
};

void CollectMessage(int level, const char* file, int line, const YR_RULE*, const char* message,
                    void* context) {
    auto* messages = static_cast<CompilerMessages*>(context);
    // The level is tested first, so warnings do not use up the limit. Errors 1 to 5 are recorded
    // and the sixth and later ones only counted.
    if (level != YARA_ERROR_LEVEL_ERROR || ++messages->count > 5)
        return;
    messages->text += std::string(file ? file : "") + ":" + std::to_string(line) + ": " +
                      (message ? message : "") + "\n";
}

struct CompilerDeleter {
    void operator()(YR_COMPILER* compiler) const noexcept { yr_compiler_destroy(compiler); }
};
struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

YaraLibrary::YaraLibrary() {
    CheckYara(yr_initialize(), "yr_initialize");
}

YaraLibrary::~YaraLibrary() {
    yr_finalize();
}

// Throws when a text cannot be converted to UTF-8. The version components are packed into one
// integer, because YARA's external variables have no type for a version.
YaraDescription YaraDescription::From(const FileInfo5& file) {
    YaraDescription description;
    description.fileName = oqa::Utf16ToUtf8OrThrow(file.fileName);
    description.filePath = oqa::Utf16ToUtf8OrThrow(file.filePath);
    description.vendorName = oqa::Utf16ToUtf8OrThrow(file.vendorName);
    description.productName = oqa::Utf16ToUtf8OrThrow(file.productName);
    description.sha256 = oqa::Utf16ToUtf8OrThrow(file.sha256Hash);
    description.packageName = oqa::Utf16ToUtf8OrThrow(file.packageName);
    description.fileVersion = PackVersion(file.fileVersion.components);
    description.signatureFlags = file.signatureFlags;
    description.fileFormat = file.fileFormat;
    return description;
}

YaraRules YaraRules::Compile(const std::filesystem::path& source) {
    YR_COMPILER* raw = nullptr;
    CheckYara(yr_compiler_create(&raw), "yr_compiler_create");
    const std::unique_ptr<YR_COMPILER, CompilerDeleter> compiler(raw);
    // The variables must be defined before the source is added, since a rule that uses an unknown
    // identifier does not compile. The values given here fix each variable's type and are replaced
    // before a scan.
    for (const char* name : kYaraStringVariables)
        CheckYara(yr_compiler_define_string_variable(compiler.get(), name, ""), name);
    for (const char* name : kYaraIntegerVariables)
        CheckYara(yr_compiler_define_integer_variable(compiler.get(), name, 0), name);

    CompilerMessages messages;
    // The compiler keeps a pointer to messages, which therefore has to stay alive while the file
    // is being added.
    yr_compiler_set_callback(compiler.get(), CollectMessage, &messages);
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(source.c_str(), "r"));
    if (!file)
        throw std::runtime_error("cannot read " + source.string());
    const std::string name = source.string();
    // The return value is the number of errors, not an error code, so CheckYara does not fit here.
    if (yr_compiler_add_file(compiler.get(), file.get(), nullptr, name.c_str()) != 0)
        throw std::runtime_error("YARA cannot compile " + name + ":\n" + messages.text);

    YR_RULES* rules = nullptr;
    // The rules are separate from the compiler, which is destroyed on return; the YaraRules object
    // takes ownership of them.
    CheckYara(yr_compiler_get_rules(compiler.get(), &rules), "yr_compiler_get_rules");
    return YaraRules(rules);
}

YaraRules YaraRules::Load(const std::filesystem::path& compiled) {
    YR_RULES* rules = nullptr;
    CheckYara(yr_rules_load(compiled.c_str(), &rules), "yr_rules_load " + compiled.string());
    return YaraRules(rules);
}

// Leaves the source null, so that its destructor does not destroy the rules a second time.
YaraRules::YaraRules(YaraRules&& other) noexcept : m_rules(std::exchange(other.m_rules, nullptr)) {}

// Swapping hands the old rules to the source object, which destroys them at the end of its own
// life. Self-assignment changes nothing.
YaraRules& YaraRules::operator=(YaraRules&& other) noexcept {
    std::swap(m_rules, other.m_rules);
    return *this;
}

YaraRules::~YaraRules() {
    if (m_rules)
        yr_rules_destroy(m_rules);
}

void YaraRules::Save(const std::filesystem::path& compiled) const {
    CheckYara(yr_rules_save(m_rules, compiled.c_str()), "yr_rules_save " + compiled.string());
}

// The scanner uses the rules without owning them, so they must outlive it. The callback receives
// this object's address, which is one reason why a scanner cannot be copied.
YaraScanner::YaraScanner(const YaraRules& rules) {
    CheckYara(yr_scanner_create(rules.Get(), &m_scanner), "yr_scanner_create");
    yr_scanner_set_callback(
        m_scanner,
        [](YR_SCAN_CONTEXT*, int message, void* data, void* context) -> int {
            if (message == CALLBACK_MSG_RULE_MATCHING) {
                auto* self = static_cast<YaraScanner*>(context);
                ++self->m_matches;
                // Set only while MatchingRules runs, so Scan counts matches without building
                // strings.
                if (self->m_names)
                    self->m_names->emplace_back(static_cast<YR_RULE*>(data)->identifier);
            }
            // Continuing after a match lets the scan report the remaining rules too.
            return CALLBACK_CONTINUE;
        },
        this);
}

YaraScanner::~YaraScanner() {
    yr_scanner_destroy(m_scanner);
}

std::size_t YaraScanner::Scan(const YaraDescription& file) {
    Run(file);
    return m_matches;
}

std::vector<std::string> YaraScanner::MatchingRules(const YaraDescription& file) {
    std::vector<std::string> names;
    // Points at a local vector, so it must be cleared on both ways out; otherwise the next Scan
    // would append to a destroyed vector.
    m_names = &names;
    try {
        Run(file);
    } catch (...) {
        m_names = nullptr;
        throw;
    }
    m_names = nullptr;
    return names;
}

// Variables keep their values from one scan to the next, so each run sets the full set again. The
// names have to match those declared in Compile.
void YaraScanner::Run(const YaraDescription& file) {
    yr_scanner_define_string_variable(m_scanner, "file_name", file.fileName.c_str());
    yr_scanner_define_string_variable(m_scanner, "file_path", file.filePath.c_str());
    yr_scanner_define_string_variable(m_scanner, "vendor_name", file.vendorName.c_str());
    yr_scanner_define_string_variable(m_scanner, "product_name", file.productName.c_str());
    yr_scanner_define_string_variable(m_scanner, "sha256", file.sha256.c_str());
    yr_scanner_define_string_variable(m_scanner, "package_name", file.packageName.c_str());
    yr_scanner_define_integer_variable(m_scanner, "file_version", file.fileVersion);
    yr_scanner_define_integer_variable(m_scanner, "signature_flags", file.signatureFlags);
    yr_scanner_define_integer_variable(m_scanner, "file_format", file.fileFormat);
    static constexpr std::uint8_t kBuffer[1] = {0};
    // The callback only increments, so without the reset two scans with 3 matches each would
    // report 3 and then 6.
    m_matches = 0;
    CheckYara(yr_scanner_scan_mem(m_scanner, kBuffer, sizeof kBuffer), "yr_scanner_scan_mem");
}

}  // namespace fc::bench
