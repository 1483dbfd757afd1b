#pragma once
// Describing a file for matching: from command-line options, from a JSON object (the
// --jsonl batch mode), and from a real file on disk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "fc/file_info.h"
#include "host/fileinfo/file_info_provider.h"

namespace fcat {

// One member per member of FileInfo5, named after the long option that sets it. Texts are
// UTF-8; versions are texts read by the same rules as version values in packages.
struct DescriptionOptions {
    std::optional<std::string> vendor, product, name, path, fileVersion, productVersion, osVersion,
        hash, certThumbprint, certPublicKey, certIssuer, certSerial, certSubject, packageName,
        marketCategory, md5, sha256;
    std::optional<std::uint32_t> signatureFlags, repStatus, fileFormat, domain;
    std::vector<std::string> categoryIds;  // 36-character ids, in order
    bool fileFlag = false;
    std::optional<std::string> file;  // start from the description of this file

    // Keys are the long option names without dashes: {"name": "setup.exe",
    // "signature-flags": 1, "category-id": ["..."], "file-flag": true}. Throws
    // std::invalid_argument naming an unknown key or a value of the wrong type.
    static DescriptionOptions FromJson(const nlohmann::json& object);
};

// One option per member (--name, --product-version, --signature-flags, ...). Version
// options refuse a text without any number, number options anything but a number from 0
// to 4294967295 (decimal, 0x hexadecimal, 0 octal, as packages write numbers); both name
// the expected form.
void AddDescriptionOptions(CLI::App& command, DescriptionOptions& options);

// The description: the facts of `file` (when given), then every option that is set.
// Throws std::invalid_argument for a malformed category id or a version without any
// number, Failure for text that is not UTF-8.
fc::FileInfo5 BuildDescription(const DescriptionOptions& options,
                               const fc::host::FileFacts* fileFacts);

// The description of a file as the provider sees it, with nothing overridden.
fc::FileInfo5 DescribeFacts(const fc::host::FileFacts& facts);

}  // namespace fcat
