#include "fcat/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "fcat/failure.h"
#include "fcat/paths.h"
#include "framework/trace.h"
#include "host/atomic_file_writer.h"
#include "host/fileinfo/file_hashes.h"
#include "host/unique_fd.h"

namespace fcat {
namespace {

// The files a compiled state was made from, kept beside the state, one per line:
// "<size> <sha256> <absolute path>": the package's index file and every file the module
// opened while compiling. Content, not time stamps, tells whether they changed: a package
// copied with its old times (rsync -a, tar x) is still seen as changed.
std::filesystem::path SourcesPath(const std::filesystem::path& state) {
    return state.string() + ".sources";
}

struct SourceFile {
    std::uintmax_t size = 0;
    std::string sha256;
    std::string path;
    friend bool operator==(const SourceFile&, const SourceFile&) = default;
};

// Nullopt when the file cannot be read.
std::optional<SourceFile> DescribeSource(const std::string& path) {
    const fc::host::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::array<std::uint8_t, 1> head{};
    std::size_t headSize = 0;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return std::nullopt;
    const auto hashes = fc::host::HashFile(fd.Get(), head, headSize, {false, true});
    if (!hashes)
        return std::nullopt;
    return SourceFile{static_cast<std::uintmax_t>(info.st_size), hashes->sha256, path};
}

// A line of another form (an older list of bare paths) gives nullopt: the state is then
// not trusted.
std::optional<std::vector<SourceFile>> ReadSources(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::vector<SourceFile> sources;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        SourceFile source;
        if (!(fields >> source.size >> source.sha256) || source.sha256.size() != 64 ||
            fields.get() != ' ')
            return std::nullopt;
        std::getline(fields, source.path);
        if (source.path.empty())
            return std::nullopt;
        sources.push_back(std::move(source));
    }
    return sources;
}

// How long a run waits for another process that holds the cache file, and how often it
// looks again.
constexpr auto kBusyCacheWait = std::chrono::seconds(20);
constexpr auto kBusyCachePoll = std::chrono::milliseconds(50);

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

    const std::filesystem::path modulePath =
        m_options.module.empty() ? DefaultModulePath() : std::filesystem::path(m_options.module);
    try {
        m_module = fc::host::ModuleLoader::Load(modulePath);
        m_host->UseModule(m_module);
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot load the categorizer module: ") + e.what());
    }
}

Session::~Session() {
    if (m_privateCacheDirectory.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_privateCacheDirectory, error);
}

std::filesystem::path Session::PackagePath() const {
    const std::filesystem::path path =
        m_options.package.empty() ? DefaultPackagePath() : std::filesystem::path(m_options.package);
    return std::filesystem::absolute(path).lexically_normal();
}

std::filesystem::path Session::CachePath() const {
    if (!m_privateCacheDirectory.empty())
        return m_privateCacheDirectory / "categories.cache";
    return m_options.cache.empty() ? DefaultCachePath(PackagePath())
                                   : std::filesystem::absolute(m_options.cache);
}

std::filesystem::path Session::StatePath() const {
    if (!m_privateCacheDirectory.empty())
        return m_privateCacheDirectory / "categories.cache.state";
    return m_options.state.empty() ? std::filesystem::path(CachePath().string() + ".state")
                                   : std::filesystem::absolute(m_options.state);
}

std::filesystem::path Session::LocalizationRoot() const {
    return m_options.localizationRoot.empty()
               ? PackagePath().parent_path() / "localization"
               : std::filesystem::absolute(m_options.localizationRoot);
}

fc::host::FileFacts Session::Describe(const std::filesystem::path& file,
                                      const fc::host::DescribeRequest& request) {
    std::call_once(m_providerOnce,
                   [this] { m_provider = std::make_unique<fc::host::FileInfoProvider>(); });
    return m_provider->Describe(file, request);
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
// compiled from has other content now. A source that is gone does not count: the cache
// file alone can answer, as after a restart without the package.
bool Session::StateIsCurrent() const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(StatePath(), error))
        return false;
    const auto sources = ReadSources(SourcesPath(StatePath()));
    if (!sources || std::none_of(sources->begin(), sources->end(), [&](const SourceFile& source) {
            return source.path == PackagePath().string();
        }))
        return false;
    for (const SourceFile& source : *sources) {
        std::error_code missing;
        const auto size = std::filesystem::file_size(source.path, missing);
        if (missing && !std::filesystem::exists(source.path, missing))
            continue;
        if (size != source.size || DescribeSource(source.path) != source)
            return false;
    }
    return true;
}

Session::Outcome Session::TryRestore(fc::IFileCategorizer5& categorizer) {
    if (!StateIsCurrent())
        return Outcome::NotCurrent;
    const std::vector<std::uint8_t> state = ReadBytes(StatePath());
    const oqa::result_t code = categorizer.RestoreState(state);
    m_restoreResult = code;
    if (OQA_FAILED(code)) {
        TakeErrorTraces();  // a stale or foreign state is no error: the package serves
        return code == oqa::eSharingViolation ? Outcome::Busy : Outcome::NotCurrent;
    }
    return Outcome::Done;
}

Session::Outcome Session::Compile(fc::IFileCategorizer5& categorizer) {
    const oqa::Ptr<oqa::IEnumerator> categories = PackageCategories();
    const oqa::result_t code = categorizer.SetCategories(categories.Get());
    if (code == oqa::eSharingViolation) {
        TakeErrorTraces();
        return Outcome::Busy;
    }
    CheckModule(code, "cannot compile the package into " + CachePath().string());
    SaveState(categorizer);
    return Outcome::Done;
}

// The list of sources is written first: a state is never newer than a list that does not
// describe it. A state that cannot be saved costs the next run a compile, nothing more.
void Session::SaveState(fc::IFileCategorizer5& categorizer) {
    std::vector<std::uint8_t> state;
    CheckModule(categorizer.SaveState(&state), "cannot save the categorizer state");
    std::vector<std::string> paths = m_opened.All();
    if (std::find(paths.begin(), paths.end(), PackagePath().string()) == paths.end())
        paths.insert(paths.begin(), PackagePath().string());
    std::string list;
    for (const std::string& path : paths)
        if (const auto source = DescribeSource(path))
            list += std::to_string(source->size) + " " + source->sha256 + " " + path + "\n";
    try {
        WriteBytesAtomically(SourcesPath(StatePath()),
                             std::vector<std::uint8_t>(list.begin(), list.end()));
        WriteBytesAtomically(StatePath(), state);
    } catch (const std::exception& e) {
        const std::string reason =
            "cannot save the state " + StatePath().string() + ": " + e.what();
        if (m_stateRequired)
            throw Failure(reason);
        std::cerr << "fcat: warning: " << reason << '\n';
    }
}

// Whether the cache file can be created or replaced where it is configured.
bool Session::CacheIsWritable() const {
    const std::filesystem::path cache = CachePath();
    std::error_code error;
    std::filesystem::create_directories(cache.parent_path(), error);
    if (error || ::access(cache.parent_path().c_str(), W_OK) != 0)
        return false;
    return !std::filesystem::exists(cache, error) || ::access(cache.c_str(), W_OK) == 0;
}

void Session::UsePrivateCache(const std::string& reason) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "fcat-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data()))
        throw Failure("cannot make a private temporary cache directory: " + reason);
    std::cerr << "fcat: warning: " << reason << "; using a private temporary cache in " << pattern
              << '\n';
    m_privateCacheDirectory = pattern;
}

// A cache file refused as damaged is compiled again from the package; without the package
// there is nothing left to answer from.
void Session::ReportDamagedCache() {
    if (m_restoreResult != oqa::eBasesCorrupted)
        return;
    const std::string damaged = "the cache file " + CachePath().string() + " is damaged (" +
                                oqa::FormatResult(m_restoreResult) + ")";
    if (!std::filesystem::is_regular_file(PackagePath()))
        throw Failure(damaged + " and there is no package at " + PackagePath().string() +
                      " to compile it again from");
    std::cerr << "fcat: " << damaged << "; compiling it again from the package\n";
    m_restoreResult = oqa::sOk;
}

oqa::Ptr<fc::IFileCategorizer5> Session::Categorizer(CacheUse use) {
    const auto deadline = std::chrono::steady_clock::now() + kBusyCacheWait;
    bool told = false;
    for (;;) {
        oqa::Ptr<fc::IFileCategorizer5> categorizer = NewCategorizer();
        Outcome outcome = use == CacheUse::Compile ? Outcome::NotCurrent : TryRestore(*categorizer);
        if (outcome == Outcome::Done) {
            m_source = CategoriesSource::Restored;
            return categorizer;
        }
        if (outcome == Outcome::NotCurrent) {
            if (m_privateCacheDirectory.empty() && !CacheIsWritable()) {
                UsePrivateCache("cannot write the cache " + CachePath().string());
                continue;
            }
            ReportDamagedCache();
            outcome = Compile(*categorizer);
            if (outcome == Outcome::Done) {
                m_source = CategoriesSource::Compiled;
                return categorizer;
            }
        }
        // Busy: another process is writing the cache file, or holds it open while this
        // one must write it.
        if (!m_privateCacheDirectory.empty())
            throw Failure("the private cache " + CachePath().string() + " is in use");
        if (std::chrono::steady_clock::now() >= deadline) {
            UsePrivateCache("the cache " + CachePath().string() + " is still in use after " +
                            std::to_string(kBusyCacheWait.count()) + " s");
            continue;
        }
        if (!told)
            std::cerr << "fcat: waiting for another process using the cache "
                      << CachePath().string() << '\n';
        told = true;
        std::this_thread::sleep_for(kBusyCachePoll);
    }
}

std::optional<std::pair<std::u16string, std::u16string>> Session::Localize(
    const std::string& locale, const fc::CategoryId& id) {
    if (!m_localizator) {
        const fc::CategoryLocalizatorSettings settings{Utf16(LocalizationRoot().string()),
                                                       Utf16(m_options.localizationFile)};
        m_localizator =
            m_host->Create<fc::ICategoryLocalizator>(fc::CategoryLocalizatorClassId, &settings);
    }
    if (m_missingLocales.count(locale))
        return std::nullopt;
    std::u16string name, description;
    const oqa::result_t code = m_localizator->Localize(locale, id, &name, &description);
    if (code == oqa::eNotFound) {
        TakeErrorTraces();
        m_missingLocales.insert(locale);
        std::cerr << "fcat: warning: no '" << locale << "' localization in "
                  << LocalizationRoot().string() << "; using the package's own names\n";
        return std::nullopt;
    }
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
