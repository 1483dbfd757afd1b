#pragma once
// What the Debian package database says about installed files: which package owns a
// path and the MD5 checksum the package recorded for it. Read once, then shared
// read-only (safe to query from many threads).
//
// Paths are keyed by where the file lies on disk: a file that another package diverted
// (dpkg-divert) is found under its diverted name and keeps the owner and checksum of the
// package that shipped it. Checksums come from each package's md5sums and, for its
// configuration files, from the Conffiles of the status file; each package's checksums
// stay its own, so two packages listing one path never mix.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fc::host {

struct InstalledPackage {
    std::string name;     // "coreutils" (without the ":arch" qualifier)
    std::string source;   // the source package, or the name when there is none
    std::string version;  // the package version without its epoch: "9.1-1"
};

struct FileOwnership {
    const InstalledPackage* package = nullptr;
    std::optional<std::string> recordedMd5;  // lowercase hex, when the package ships sums
};

class DpkgDatabase {
public:
    // Reads `root` (normally /var/lib/dpkg): status, diversions, info/*.list and
    // info/*.md5sums. A missing database gives an empty one (a system without dpkg owns
    // nothing).
    static std::shared_ptr<const DpkgDatabase> Load(
        const std::filesystem::path& root = DefaultRoot());
    // $DPKG_ADMINDIR when set (as dpkg itself reads it), else /var/lib/dpkg.
    static std::filesystem::path DefaultRoot();

    // The owner of an absolute path as it lies on disk. On merged-/usr systems the
    // database lists /bin/x while the file is found as /usr/bin/x (and the other way
    // round): both are tried.
    std::optional<FileOwnership> FindOwner(std::string_view absolutePath) const;

    std::size_t PackageCount() const noexcept { return m_packages.size(); }

private:
    using ChecksumsByPath = std::unordered_map<std::string, std::string>;
    struct Diversion {
        std::string divertedTo;
        std::string byPackage;  // ":" for a local diversion, which applies to every package
    };

    void ReadStatus(const std::filesystem::path& statusFile,
                    std::unordered_map<const InstalledPackage*, ChecksumsByPath>& conffiles);
    void ReadDiversions(const std::filesystem::path& diversionsFile);
    void ReadInfoDirectory(
        const std::filesystem::path& infoDirectory,
        const std::unordered_map<const InstalledPackage*, ChecksumsByPath>& conffiles);
    void AddFile(const std::string& listedPath, const InstalledPackage& package,
                 const ChecksumsByPath& md5sums, const ChecksumsByPath* conffiles);
    const InstalledPackage* FindPackage(std::string_view infoStem) const;
    std::optional<FileOwnership> FindExact(const std::string& path) const;

    std::vector<std::unique_ptr<InstalledPackage>> m_packages;
    // By "name" and, for packages of a stated architecture, also by "name:arch".
    std::unordered_map<std::string, const InstalledPackage*> m_packagesByName;
    std::unordered_map<std::string, Diversion> m_diversions;  // by the diverted path
    std::unordered_map<std::string, FileOwnership> m_files;   // by the path on disk
};

}  // namespace fc::host
