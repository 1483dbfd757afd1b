#include "host/fileinfo/dpkg_database.h"

#include <fstream>
#include <system_error>

namespace fc::host {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string_view WithoutArchitecture(std::string_view name) {
    return name.substr(0, name.find(':'));
}

std::string WithoutEpoch(std::string_view version) {
    const auto colon = version.find(':');
    return std::string(colon == std::string_view::npos ? version : version.substr(colon + 1));
}

// "/bin/x" <-> "/usr/bin/x" for the directories that merged-/usr systems alias.
std::optional<std::string> UsrMergeAlias(std::string_view path) {
    static constexpr std::string_view aliased[] = {"/bin/",   "/sbin/",  "/lib/",
                                                   "/lib32/", "/lib64/", "/libx32/"};
    constexpr std::string_view usr = "/usr";
    for (const std::string_view prefix : aliased) {
        if (path.starts_with(prefix))
            return std::string(usr) + std::string(path);
        if (path.starts_with(usr) && path.substr(usr.size()).starts_with(prefix))
            return std::string(path.substr(usr.size()));
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<const DpkgDatabase> DpkgDatabase::Load(const std::filesystem::path& root) {
    auto database = std::make_shared<DpkgDatabase>();
    database->ReadStatus(root / "status");
    database->ReadInfoDirectory(root / "info");
    return database;
}

// The status file is a list of stanzas of "Field: value" lines separated by blank lines.
void DpkgDatabase::ReadStatus(const std::filesystem::path& statusFile) {
    std::ifstream in(statusFile);
    std::string line;
    InstalledPackage current;
    bool installed = false;
    const auto finish = [&] {
        if (installed && !current.name.empty()) {
            if (current.source.empty())
                current.source = current.name;
            auto package = std::make_unique<InstalledPackage>(std::move(current));
            m_packagesByName.emplace(package->name, package.get());
            m_packages.push_back(std::move(package));
        }
        current = {};
        installed = false;
    };
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            finish();
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t')
            continue;  // continuation line
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string_view field = std::string_view(line).substr(0, colon);
        const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
        if (field == "Package") {
            current.name = value;
        } else if (field == "Status") {
            installed = value.ends_with(" installed");
        } else if (field == "Version") {
            current.version = WithoutEpoch(value);
        } else if (field == "Source") {
            current.source = value.substr(0, value.find(' '));  // drop "(version)"
        }
    }
    finish();
}

void DpkgDatabase::ReadInfoDirectory(const std::filesystem::path& infoDirectory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(infoDirectory, error)) {
        const std::filesystem::path& file = entry.path();
        const std::string extension = file.extension().string();
        if (extension != ".list" && extension != ".md5sums")
            continue;
        const InstalledPackage* package = FindPackage(WithoutArchitecture(file.stem().string()));
        if (!package)
            continue;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (extension == ".list") {
                if (!line.empty())
                    m_owners.emplace(line, package);
                continue;
            }
            // "<md5>  <path relative to />"
            const auto space = line.find(' ');
            if (space == std::string::npos || space + 2 > line.size())
                continue;
            m_md5ByPath.emplace("/" + line.substr(space + 2), line.substr(0, space));
        }
    }
}

const InstalledPackage* DpkgDatabase::FindPackage(std::string_view name) const {
    const auto found = m_packagesByName.find(std::string(name));
    return found == m_packagesByName.end() ? nullptr : found->second;
}

std::optional<FileOwnership> DpkgDatabase::FindExact(const std::string& path) const {
    const auto owner = m_owners.find(path);
    if (owner == m_owners.end())
        return std::nullopt;
    FileOwnership ownership{owner->second, std::nullopt};
    if (const auto md5 = m_md5ByPath.find(path); md5 != m_md5ByPath.end())
        ownership.recordedMd5 = md5->second;
    return ownership;
}

std::optional<FileOwnership> DpkgDatabase::FindOwner(std::string_view absolutePath) const {
    if (auto ownership = FindExact(std::string(absolutePath)))
        return ownership;
    if (const auto alias = UsrMergeAlias(absolutePath))
        return FindExact(*alias);
    return std::nullopt;
}

}  // namespace fc::host
