#pragma once
// Everything a command needs from the module: the loaded library, a reference host, and
// the module's objects made through oqaCreateObject exactly as an agent makes them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fc/fc.h"
#include "fcat/opened_files.h"
#include "fcat/text.h"
#include "host/fileinfo/file_info_provider.h"
#include "host/host.h"

namespace fcat {

struct GlobalOptions {
    std::string module;            // the module's path; empty: DefaultModulePath()
    std::string package;           // index file; empty: the example package
    std::string cache;             // cache file; empty: derived from the package path
    std::string state;             // state file; empty: the cache path + ".state"
    std::string localizationRoot;  // empty: "localization" beside the index file
    std::string localizationFile;  // the localizator's preferred file name
    std::vector<std::string> features;
    std::uint32_t viewSize = 1u << 20;
    int traceLevel = 0;  // 0: no module traces on stderr (failures are still reported)
    bool json = false;
};

// How the categorizer got its categories.
enum class CategoriesSource { Restored, Compiled };
// How Categorizer gets its categories: from the saved state when it is current, or compiled
// from the package in any case.
enum class CacheUse { RestoreOrCompile, Compile };

class Session {
public:
    explicit Session(GlobalOptions options);
    ~Session();

    const GlobalOptions& Options() const noexcept { return m_options; }
    oqa::IServiceLocator& Locator() const noexcept { return *m_host->Locator(); }
    fc::host::Host& GetHost() const noexcept { return *m_host; }
    fc::IStorageFactory& StorageFactory();
    // The files the module opened through the host, in order.
    OpenedFiles& Opened() noexcept { return m_opened; }
    std::filesystem::path PackagePath() const;
    std::filesystem::path CachePath() const;
    std::filesystem::path StatePath() const;
    std::filesystem::path LocalizationRoot() const;

    // The package's storage object (opened on first use).
    fc::ICategorySource2& Package();
    // The package's categories, read now (the first read builds the package's index).
    oqa::Ptr<oqa::IEnumerator> PackageCategories();

    // A categorizer holding the package's categories: restored from the saved state when
    // that is possible and the package's files have the content they had when it was
    // saved, else compiled from the package (and the state saved); CacheUse::Compile always
    // compiles. While another process writes the cache file (or reads it while this one
    // must write it) this waits, a bounded time with a message on stderr, then goes on
    // with a private temporary cache; so it does when the cache cannot be written.
    oqa::Ptr<fc::IFileCategorizer5> Categorizer(CacheUse use = CacheUse::RestoreOrCompile);
    CategoriesSource LastCategoriesSource() const noexcept { return m_source; }
    // From now on a state that cannot be saved fails the call that compiled, instead of
    // costing the next run a compile with a warning: for commands whose job is the state.
    void RequireSavedState() noexcept { m_stateRequired = true; }

    // Localized names for a locale, or nullopt when the locale has no entry for the id or
    // the package has no localization for the locale at all (then a warning goes to
    // stderr, once per locale, and callers use the package's own names).
    std::optional<std::pair<std::u16string, std::u16string>> Localize(const std::string& locale,
                                                                      const fc::CategoryId& id);
    // Whether Localize found no localization for the locale (and said so).
    bool LocaleIsMissing(const std::string& locale) const {
        return m_missingLocales.count(locale) != 0;
    }
    oqa::Ptr<fc::IVersionLocales> VersionLocales(const std::filesystem::path& file);

    // The description of a file on disk (the package database is read on first use).
    // Thread-safe. Throws std::filesystem::filesystem_error.
    fc::host::FileFacts Describe(const std::filesystem::path& file,
                                 const fc::host::DescribeRequest& request = {});

    // The module's level-300 trace lines since the last call: the "where" of a failure.
    std::vector<std::string> TakeErrorTraces();

private:
    enum class Outcome { Done, NotCurrent, Busy };

    oqa::Ptr<fc::IFileCategorizer5> NewCategorizer();
    Outcome TryRestore(fc::IFileCategorizer5& categorizer);
    Outcome Compile(fc::IFileCategorizer5& categorizer);
    void ReportDamagedCache();
    void SaveState(fc::IFileCategorizer5& categorizer);
    bool StateIsCurrent() const;
    bool CacheIsWritable() const;
    void UsePrivateCache(const std::string& reason);

    GlobalOptions m_options;
    // Declared before the host: the host's tracer writes here until it is gone.
    std::mutex m_tracesMutex;
    std::vector<std::string> m_errorTraces;
    OpenedFiles m_opened;
    std::shared_ptr<const fc::host::ModuleLoader> m_module;
    std::unique_ptr<fc::host::Host> m_host;
    oqa::Ptr<fc::IStorageFactory> m_storageFactory;
    oqa::Ptr<fc::ICategorySource2> m_package;
    oqa::Ptr<fc::ICategoryLocalizator> m_localizator;
    CategoriesSource m_source = CategoriesSource::Compiled;
    oqa::result_t m_restoreResult = oqa::sOk;  // of the last RestoreState tried
    bool m_stateRequired = false;
    // Set when the configured cache could not serve: cache and state live here instead,
    // removed with the session.
    std::filesystem::path m_privateCacheDirectory;
    std::set<std::string> m_missingLocales;
    std::once_flag m_providerOnce;
    std::unique_ptr<fc::host::FileInfoProvider> m_provider;
};

}  // namespace fcat
