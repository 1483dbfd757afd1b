#pragma once
// What the Debian package database says about installed files: which package owns a
// path and the MD5 checksum the package recorded for it. Read once, then shared
// read-only (safe to query from many threads).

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
    // Reads `root` (normally /var/lib/dpkg): status, info/*.list and info/*.md5sums. A
    // missing database gives an empty one (a system without dpkg owns nothing).
    static std::shared_ptr<const DpkgDatabase> Load(
        const std::filesystem::path& root = "/var/lib/dpkg");

    // The owner of an absolute path. On merged-/usr systems the database lists /bin/x
    // while the file is found as /usr/bin/x (and the other way round): both are tried.
    std::optional<FileOwnership> FindOwner(std::string_view absolutePath) const;

    std::size_t PackageCount() const noexcept { return m_packages.size(); }

private:
    void ReadStatus(const std::filesystem::path& statusFile);
    void ReadInfoDirectory(const std::filesystem::path& infoDirectory);
    const InstalledPackage* FindPackage(std::string_view name) const;
    std::optional<FileOwnership> FindExact(const std::string& path) const;

    std::vector<std::unique_ptr<InstalledPackage>> m_packages;
    std::unordered_map<std::string, const InstalledPackage*> m_packagesByName;
    std::unordered_map<std::string, const InstalledPackage*> m_owners;
    std::unordered_map<std::string, std::string> m_md5ByPath;
};

}  // namespace fc::host
