#include "fcat/session.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "fcat/failure.h"
#include "fcat/paths.h"
#include "host/atomic_file_writer.h"
#include "oqa/trace.h"

namespace fcat {
namespace {

// The files a compiled state was made from, one absolute path per line, kept beside the
// state: the package's index file and every file the module opened while compiling.
std::filesystem::path SourcesPath(const std::filesystem::path& state) {
    return state.string() + ".sources";
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(std::move(line));
    return lines;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written to a temporary file of its own first, so that neither a crash nor a concurrent
// run ever leaves a torn state behind.
void WriteBytesAtomically(const std::filesystem::path& file,
                          const std::vector<std::uint8_t>& bytes) {
    fc::host::AtomicFileWriter writer(file);
    writer.Write(bytes);
    writer.Commit();
}

}  // namespace

Session::Session(GlobalOptions options) : m_options(std::move(options)) {
    fc::host::HostOptions hostOptions;
    // Failures are always collected so that an error message can say where; levels the
    // user asked for also go to stderr.
    hostOptions.traceLevel = std::max(m_options.traceLevel, oqa::trace_level::Error);
    hostOptions.traceSink = [this](std::int32_t level, std::string_view text) {
        if (level <= oqa::trace_level::Error) {
            const std::lock_guard lock(m_tracesMutex);
            m_errorTraces.emplace_back(text);
        }
        if (m_options.traceLevel > 0 && level <= m_options.traceLevel)
            std::cerr << fc::host::FormatTraceLine(level, text);
    };
    m_host = std::make_unique<fc::host::Host>(hostOptions);
    const auto storages = oqa::GetInterface<oqa::IDataStorageFactory>(m_host->Locator());
    m_host->Services().Register(oqa::MakeObject<RecordingDataStorageFactory>(storages, m_opened));
    for (const std::string& feature : m_options.features)
        m_host->Features().Enable(std::string_view(feature));

    const std::filesystem::path modulePath = DefaultModulePath();
    try {
        m_module = fc::host::ModuleLoader::Load(modulePath);
        m_host->UseModule(m_module);
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot load the categorizer module: ") + e.what());
    }
}

Session::~Session() = default;

std::filesystem::path Session::PackagePath() const {
    const std::filesystem::path path =
        m_options.package.empty() ? DefaultPackagePath() : std::filesystem::path(m_options.package);
    return std::filesystem::absolute(path).lexically_normal();
}

std::filesystem::path Session::CachePath() const {
    return m_options.cache.empty() ? DefaultCachePath(PackagePath())
                                   : std::filesystem::absolute(m_options.cache);
}

std::filesystem::path Session::StatePath() const {
    return m_options.state.empty() ? std::filesystem::path(CachePath().string() + ".state")
                                   : std::filesystem::absolute(m_options.state);
}

std::filesystem::path Session::LocalizationRoot() const {
    return m_options.localizationRoot.empty()
               ? PackagePath().parent_path() / "localization"
               : std::filesystem::absolute(m_options.localizationRoot);
}

fc::host::FileFacts Session::Describe(const std::filesystem::path& file) {
    std::call_once(m_providerOnce,
                   [this] { m_provider = std::make_unique<fc::host::FileInfoProvider>(); });
    return m_provider->Describe(file);
}

std::vector<std::string> Session::TakeErrorTraces() {
    const std::lock_guard lock(m_tracesMutex);
    return std::exchange(m_errorTraces, {});
}

fc::IStorageFactory& Session::StorageFactory() {
    if (!m_storageFactory)
        m_storageFactory = m_host->Create<fc::IStorageFactory>(fc::StorageFactoryClassId);
    return *m_storageFactory;
}

fc::ICategorySource2& Session::Package() {
    if (m_package)
        return *m_package;
    const std::filesystem::path path = PackagePath();
    if (!std::filesystem::is_regular_file(path))
        throw Failure("no package index file at " + path.string());
    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 && !error)
        throw Failure("the package index file " + path.string() + " is empty");
    CheckModule(StorageFactory().OpenPackageFromFileSystem(Utf16(path.string()), m_package.Ref()),
                "cannot open the package " + path.string());
    return *m_package;
}

oqa::Ptr<oqa::IEnumerator> Session::PackageCategories() {
    oqa::Ptr<oqa::IEnumerator> categories;
    CheckModule(Package().GetCategories(categories.Ref()),
                "cannot read the categories of " + PackagePath().string());
    return categories;
}

oqa::Ptr<fc::IFileCategorizer5> Session::NewCategorizer() {
    const std::filesystem::path cache = CachePath();
    std::error_code error;
    std::filesystem::create_directories(cache.parent_path(), error);
    const fc::FileCategorizerSettings settings{Utf16(cache.string()), m_options.viewSize};
    return m_host->Create<fc::IFileCategorizer5>(fc::FileCategorizerClassId, &settings);
}

// The state serves when it was compiled from this package and none of the files it was
// compiled from changed since. A source that is gone does not count: the cache file alone
// can answer, as after a restart without the package.
bool Session::StateIsCurrent() const {
    std::error_code error;
    const auto stateTime = std::filesystem::last_write_time(StatePath(), error);
    if (error)
        return false;
    const std::vector<std::string> sources = ReadLines(SourcesPath(StatePath()));
    if (std::find(sources.begin(), sources.end(), PackagePath().string()) == sources.end())
        return false;
    for (const std::string& source : sources) {
        std::error_code missing;
        const auto time = std::filesystem::last_write_time(source, missing);
        if (!missing && time > stateTime)
            return false;
    }
    return true;
}

bool Session::TryRestore(fc::IFileCategorizer5& categorizer) {
    if (!StateIsCurrent())
        return false;
    const std::vector<std::uint8_t> state = ReadBytes(StatePath());
    m_restoreResult = categorizer.RestoreState(state);
    if (OQA_FAILED(m_restoreResult)) {
        TakeErrorTraces();  // a stale or foreign state is no error: the package serves
        return false;
    }
    return true;
}

void Session::Compile(fc::IFileCategorizer5& categorizer) {
    const oqa::Ptr<oqa::IEnumerator> categories = PackageCategories();
    CheckModule(categorizer.SetCategories(categories.Get()),
                "cannot compile the package into " + CachePath().string());
    SaveState(categorizer);
}

// The list of sources is written first: a state is never newer than a list that does not
// describe it.
void Session::SaveState(fc::IFileCategorizer5& categorizer) {
    std::vector<std::uint8_t> state;
    CheckModule(categorizer.SaveState(&state), "cannot save the categorizer state");
    std::vector<std::string> sources = m_opened.All();
    if (std::find(sources.begin(), sources.end(), PackagePath().string()) == sources.end())
        sources.insert(sources.begin(), PackagePath().string());
    std::string list;
    for (const std::string& source : sources)
        list += source + "\n";
    WriteBytesAtomically(SourcesPath(StatePath()),
                         std::vector<std::uint8_t>(list.begin(), list.end()));
    WriteBytesAtomically(StatePath(), state);
}

oqa::Ptr<fc::IFileCategorizer5> Session::Categorizer(bool forceCompile) {
    oqa::Ptr<fc::IFileCategorizer5> categorizer = NewCategorizer();
    if (!forceCompile && TryRestore(*categorizer)) {
        m_source = CategoriesSource::Restored;
    } else {
        if (!forceCompile && m_restoreResult == oqa::eBasesCorrupted) {
            const std::string damaged = "the cache file " + CachePath().string() + " is damaged (" +
                                        oqa::FormatResult(m_restoreResult) + ")";
            if (!std::filesystem::is_regular_file(PackagePath()))
                throw Failure(damaged + " and there is no package at " + PackagePath().string() +
                              " to compile it again from");
            std::cerr << "fcat: " << damaged << "; compiling it again from the package\n";
        }
        Compile(*categorizer);
        m_source = CategoriesSource::Compiled;
    }
    return categorizer;
}

std::optional<std::pair<std::u16string, std::u16string>> Session::Localize(
    const std::string& locale, const fc::CategoryId& id) {
    if (!m_localizator) {
        const fc::CategoryLocalizatorSettings settings{Utf16(LocalizationRoot().string()),
                                                       Utf16(m_options.localizationFile)};
        m_localizator =
            m_host->Create<fc::ICategoryLocalizator>(fc::CategoryLocalizatorClassId, &settings);
    }
    std::u16string name, description;
    const oqa::result_t code = m_localizator->Localize(locale, id, &name, &description);
    CheckModule(code, "cannot localize into '" + locale + "' from " + LocalizationRoot().string());
    if (code != oqa::sOk)
        return std::nullopt;
    return std::pair{std::move(name), std::move(description)};
}

oqa::Ptr<fc::IVersionLocales> Session::VersionLocales(const std::filesystem::path& file) {
    const fc::VersionLocalesSettings settings{Utf16(std::filesystem::absolute(file).string())};
    return m_host->Create<fc::IVersionLocales>(fc::VersionLocalesClassId, &settings);
}

}  // namespace fcat
