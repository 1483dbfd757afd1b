#pragma once
// Turns a file on disk into the facts a categorizer matches on: name, absolute path,
// hashes, executable format, and what the Debian package database says about it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/fileinfo/dpkg_database.h"
#include "host/fileinfo/file_format.h"

namespace fc::host {

// The Signature.Flags bits written by the provider. Packages refer to them by alias.
namespace signature_flags {
inline constexpr std::uint32_t PackageOwned = 0x1;      // an installed package lists the file
inline constexpr std::uint32_t ChecksumRecorded = 0x2;  // the package recorded its MD5
inline constexpr std::uint32_t ChecksumMatches = 0x4;   // the content has that MD5
}  // namespace signature_flags

// Which facts a description computes. The package database answers without reading the
// file; each digest costs a pass over its content.
struct DescribeRequest {
    bool md5 = true;     // File.Md5Hash and Hash
    bool sha256 = true;  // File.Sha256Hash
    // ChecksumMatches in Signature.Flags: the MD5 of a file with a recorded checksum is
    // computed for it even when `md5` is off.
    bool checksumState = true;
};

// Texts are bytes as the file system and the package database give them (normally
// UTF-8, but a file name may be any bytes); empty when unknown or not computed.
// Versions are texts, parsed by the caller.
struct FileFacts {
    std::string name;    // File.Name: the base name of the path as given
    std::string path;    // File.Path: absolute, lexically normal, links not resolved
    std::string md5;     // File.Md5Hash and Hash
    std::string sha256;  // File.Sha256Hash
    FileFormat format = FileFormat::Other;  // File.Format
    std::string packageName;                // Package.Name of the owning package
    std::string productName;                // Product.Name: the owning package's source package
    std::string productVersion;             // Product.Version: the owning package's version
    std::uint32_t signatureFlags = 0;
};

class FileInfoProvider {
public:
    // The package database is read once, here, and shared by every description.
    explicit FileInfoProvider(std::shared_ptr<const DpkgDatabase> packages);
    FileInfoProvider();  // the system's /var/lib/dpkg

    // Reads the file. A symbolic link is described by the file it finally leads to,
    // except for its own name and path: content, format, hashes, owning package, version
    // and checksum state are all the target's, so that they always speak of one file.
    // Throws std::filesystem::filesystem_error when the file cannot be opened or read, or
    // is not a regular file. Thread-safe.
    FileFacts Describe(const std::filesystem::path& file,
                       const DescribeRequest& request = {}) const;

    std::shared_ptr<const DpkgDatabase> m_packages;
};

}  // namespace fc::host
