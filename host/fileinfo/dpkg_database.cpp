#include "host/fileinfo/dpkg_database.h"

#include <cstdlib>
#include <fstream>
#include <map>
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

// The states in which a package's files are on disk ("config-files" leaves only its
// configuration files, which it no longer owns in dpkg's view).
bool FilesAreInstalled(std::string_view status) {
    const std::string_view state = status.substr(status.rfind(' ') + 1);
    return state == "installed" || state == "unpacked" || state == "half-configured" ||
           state == "triggers-awaited" || state == "triggers-pending";
}

// " /etc/x 0123abcd..." with an optional trailing flag ("obsolete", "remove-on-upgrade").
// A checksum "newconffile" stands for a file not installed yet.
void AddConffile(std::string_view line, std::unordered_map<std::string, std::string>& sums) {
    line = Trim(line);
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return;
    const std::string_view path = line.substr(0, space);
    std::string_view md5 = Trim(line.substr(space + 1));
    md5 = md5.substr(0, md5.find(' '));
    if (md5.size() == 32 && md5.find_first_not_of("0123456789abcdef") == std::string_view::npos)
        sums.emplace(std::string(path), std::string(md5));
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

std::filesystem::path DpkgDatabase::DefaultRoot() {
    if (const char* root = std::getenv("DPKG_ADMINDIR"); root && *root)
        return root;
    return "/var/lib/dpkg";
}

std::shared_ptr<const DpkgDatabase> DpkgDatabase::Load(const std::filesystem::path& root) {
    auto database = std::make_shared<DpkgDatabase>();
    std::unordered_map<const InstalledPackage*, ChecksumsByPath> conffiles;
    database->ReadStatus(root / "status", conffiles);
    database->ReadDiversions(root / "diversions");
    database->ReadInfoDirectory(root / "info", conffiles);
    return database;
}

// The status file is a list of stanzas of "Field: value" lines separated by blank lines;
// a line starting with a blank continues the field before it (Conffiles lists one file
// per continuation line).
void DpkgDatabase::ReadStatus(
    const std::filesystem::path& statusFile,
    std::unordered_map<const InstalledPackage*, ChecksumsByPath>& conffiles) {
    std::ifstream in(statusFile);
    std::string line, field, architecture;
    InstalledPackage current;
    ChecksumsByPath currentConffiles;
    bool installed = false;
    const auto finish = [&] {
        if (installed && !current.name.empty()) {
            if (current.source.empty())
                current.source = current.name;
            auto package = std::make_unique<InstalledPackage>(std::move(current));
            m_packagesByName.emplace(package->name, package.get());
            if (!architecture.empty())
                m_packagesByName.emplace(package->name + ":" + architecture, package.get());
            if (!currentConffiles.empty())
                conffiles.emplace(package.get(), std::move(currentConffiles));
            m_packages.push_back(std::move(package));
        }
        current = {};
        currentConffiles = {};
        architecture.clear();
        field.clear();
        installed = false;
    };
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            finish();
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (field == "Conffiles")
                AddConffile(line, currentConffiles);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        field = line.substr(0, colon);
        const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
        if (field == "Package") {
            current.name = value;
        } else if (field == "Status") {
            installed = FilesAreInstalled(value);
        } else if (field == "Version") {
            current.version = WithoutEpoch(value);
        } else if (field == "Source") {
            current.source = value.substr(0, value.find(' '));  // drop "(version)"
        } else if (field == "Architecture") {
            architecture = value;
        }
    }
    finish();
}

// Three lines per diversion: the diverted path, where it was diverted to, and the
// package that diverted it (":" for a local diversion).
void DpkgDatabase::ReadDiversions(const std::filesystem::path& diversionsFile) {
    std::ifstream in(diversionsFile);
    std::string from, to, package;
    while (std::getline(in, from) && std::getline(in, to) && std::getline(in, package))
        m_diversions.insert_or_assign(from, Diversion{to, package});
}

void DpkgDatabase::ReadInfoDirectory(
    const std::filesystem::path& infoDirectory,
    const std::unordered_map<const InstalledPackage*, ChecksumsByPath>& conffiles) {
    // Each package's list and checksums are read together, so that a path listed by two
    // packages gets the checksum of the package it is attributed to.
    std::map<std::string, std::pair<std::filesystem::path, std::filesystem::path>> byPackage;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(infoDirectory, error)) {
        const std::filesystem::path& file = entry.path();
        const std::string extension = file.extension().string();
        if (extension == ".list")
            byPackage[file.stem().string()].first = file;
        else if (extension == ".md5sums")
            byPackage[file.stem().string()].second = file;
    }
    for (const auto& [stem, files] : byPackage) {
        const InstalledPackage* package = FindPackage(stem);
        if (!package || files.first.empty())
            continue;
        ChecksumsByPath md5sums;
        std::ifstream sums(files.second);
        for (std::string line; std::getline(sums, line);) {
            // "<md5>  <path relative to />"
            const auto space = line.find(' ');
            if (space == std::string::npos || space + 2 > line.size())
                continue;
            md5sums.emplace("/" + line.substr(space + 2), line.substr(0, space));
        }
        const auto found = conffiles.find(package);
        const ChecksumsByPath* packageConffiles =
            found == conffiles.end() ? nullptr : &found->second;
        std::ifstream list(files.first);
        for (std::string line; std::getline(list, line);)
            if (!line.empty())
                AddFile(line, *package, md5sums, packageConffiles);
    }
}

// A package's file lies under its listed name unless another package (or the local
// administrator) diverted that name; then it lies where the diversion points.
void DpkgDatabase::AddFile(const std::string& listedPath, const InstalledPackage& package,
                           const ChecksumsByPath& md5sums, const ChecksumsByPath* conffiles) {
    std::string onDisk = listedPath;
    auto diversion = m_diversions.find(listedPath);
    if (diversion == m_diversions.end())
        if (const auto alias = UsrMergeAlias(listedPath))
            diversion = m_diversions.find(*alias);
    if (diversion != m_diversions.end() && diversion->second.byPackage != package.name)
        onDisk = diversion->second.divertedTo;
    FileOwnership ownership{&package, std::nullopt};
    if (const auto md5 = md5sums.find(listedPath); md5 != md5sums.end())
        ownership.recordedMd5 = md5->second;
    else if (conffiles)
        if (const auto conffile = conffiles->find(listedPath); conffile != conffiles->end())
            ownership.recordedMd5 = conffile->second;
    // A path listed by several packages (a directory, a file shared by the instances of
    // a multi-arch package) keeps its first owner unless a later one recorded a checksum.
    const auto [existing, inserted] = m_files.emplace(std::move(onDisk), ownership);
    if (!inserted && !existing->second.recordedMd5 && ownership.recordedMd5)
        existing->second = std::move(ownership);
}

const InstalledPackage* DpkgDatabase::FindPackage(std::string_view infoStem) const {
    if (const auto found = m_packagesByName.find(std::string(infoStem));
        found != m_packagesByName.end())
        return found->second;
    const auto found = m_packagesByName.find(std::string(WithoutArchitecture(infoStem)));
    return found == m_packagesByName.end() ? nullptr : found->second;
}

std::optional<FileOwnership> DpkgDatabase::FindExact(const std::string& path) const {
    const auto found = m_files.find(path);
    if (found == m_files.end())
        return std::nullopt;
    return found->second;
}

std::optional<FileOwnership> DpkgDatabase::FindOwner(std::string_view absolutePath) const {
    if (auto ownership = FindExact(std::string(absolutePath)))
        return ownership;
    if (const auto alias = UsrMergeAlias(absolutePath))
        return FindExact(*alias);
    return std::nullopt;
}

}  // namespace fc::host
