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

// UTF-8 texts; empty when unknown. Versions are texts, parsed by the caller.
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

    // Reads the file (following symbolic links for its content). Throws
    // std::filesystem::filesystem_error when the file cannot be opened or read, or is not a
    // regular file. Thread-safe.
    FileFacts Describe(const std::filesystem::path& file) const;

private:
    void AddOwnership(const std::filesystem::path& absolute, FileFacts& facts) const;

    std::shared_ptr<const DpkgDatabase> m_packages;
};

}  // namespace fc::host
