#pragma once
// The peer: libyara with one rule per category (yara_rules_writer.h), compiled once and
// scanned over a one-byte buffer with a reused scanner whose external variables carry the
// file description.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fc/file_info.h"

struct YR_RULES;
struct YR_SCAN_CONTEXT;

namespace fc::bench {

// yr_initialize for the lifetime of the object; one per program.
class YaraLibrary {
public:
    YaraLibrary();
    ~YaraLibrary();
    YaraLibrary(const YaraLibrary&) = delete;
    YaraLibrary& operator=(const YaraLibrary&) = delete;
};

// A file description as YARA's external variables: UTF-8 texts and packed integers.
struct YaraDescription {
    std::string fileName;
    std::string filePath;
    std::string vendorName;
    std::string productName;
    std::string sha256;
    std::string packageName;
    std::int64_t fileVersion = 0;
    std::int64_t signatureFlags = 0;
    std::int64_t fileFormat = 0;

    static YaraDescription From(const FileInfo5& file);
};

class YaraRules {
public:
    // Compiles a rules file with the external variables declared; throws std::runtime_error
    // with the compiler's first messages when it fails.
    static YaraRules Compile(const std::filesystem::path& source);
    // Loads rules saved by Save.
    static YaraRules Load(const std::filesystem::path& compiled);

    YaraRules(YaraRules&& other) noexcept;
    YaraRules& operator=(YaraRules&& other) noexcept;
    ~YaraRules();

    void Save(const std::filesystem::path& compiled) const;
    YR_RULES* Get() const noexcept { return m_rules; }

private:
    explicit YaraRules(YR_RULES* rules) noexcept : m_rules(rules) {}
    YR_RULES* m_rules = nullptr;
};

// One scanner over borrowed rules; one thread at a time.
class YaraScanner {
public:
    explicit YaraScanner(const YaraRules& rules);
    ~YaraScanner();
    YaraScanner(const YaraScanner&) = delete;
    YaraScanner& operator=(const YaraScanner&) = delete;

    // Sets the variables and scans; returns the number of matching rules.
    std::size_t Scan(const YaraDescription& file);
    // The names of the matching rules.
    std::vector<std::string> MatchingRules(const YaraDescription& file);

private:
    void Run(const YaraDescription& file);

    YR_SCAN_CONTEXT* m_scanner = nullptr;
    std::size_t m_matches = 0;
    std::vector<std::string>* m_names = nullptr;
};

}  // namespace fc::bench
