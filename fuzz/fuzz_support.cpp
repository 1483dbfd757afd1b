/*
 * Gives the fuzz targets one scratch directory per process and the objects built over it. The
 * first call that needs the directory sweeps leftovers, then creates it. The shared host is rooted
 * there, so a file written with WriteScratchFile can be read back by bare name through the host's
 * storage, which is how ReadCategoryFile gets its input. CompileAndReadBack then sends such
 * categories through the cache writer and reader. The directory and the host are function-local
 * statics, so state on disk carries over from one input to the next.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/cache/cache_file.h"
#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "host/tracer.h"
#include "oqa/creation_parameters.h"
#include "package/storage_factory.h"

namespace fuzz {
namespace {

constexpr std::string_view kScratchPrefix = "fcat-fuzz-";

// libFuzzer ends a run without running static destructors, so directories of processes
// that are gone are removed by the next one.
void RemoveStaleScratchDirectories(const std::filesystem::path& base) {
    std::error_code error;
    // With the error code overload, a base that cannot be opened gives an empty range, so the
    // sweep does nothing.
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kScratchPrefix))
            continue;
        const std::string pid = name.substr(kScratchPrefix.size());
        // Only a purely numeric suffix counts as a process id: "fcat-fuzz-123" goes on to the
        // check, "fcat-fuzz-12a" is left alone.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A failed query also returns false, so the error must be clear before the process counts
        // as gone; otherwise a running process could lose its directory.
        if (!std::filesystem::exists("/proc/" + pid, error) && !error)
            std::filesystem::remove_all(entry.path(), error);
    }
}

std::filesystem::path MakeScratchRoot() {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error))
        base = std::filesystem::temp_directory_path();
    RemoveStaleScratchDirectories(base);
    std::filesystem::path root = base / (std::string(kScratchPrefix) + std::to_string(::getpid()));
    // The sweep keeps a directory whose id is in use, and this process's own id is, so leftovers
    // of an earlier process with the same id are removed here.
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root);
    return root;
}

// Removes the scratch directory when the process exits through exit().
struct ScratchDirectory {
    std::filesystem::path root = MakeScratchRoot();
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
};

}  // namespace

oqa::Ptr<oqa::ITracer> MakeSilentTracer() {
    return oqa::Ptr<oqa::ITracer>(
        fc::host::Tracer::ToSink([](std::int32_t, std::string_view) {}, oqa::trace_level::Debug));
}

const std::filesystem::path& ScratchRoot() {
    static const ScratchDirectory directory;
    return directory.root;
}

std::filesystem::path WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::filesystem::path path = ScratchRoot() / name;
    // The stream creates no directories: a name such as "de-de/localization.xml" needs its parent
    // made beforehand. Its destructor flushes and closes the file before the caller gets the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::u16string WidePath(const std::filesystem::path& path) {
    return oqa::Utf8ToUtf16OrThrow(path.string());
}

fc::testing::TestHost& SharedHost() {
    // Evaluating ScratchRoot() first completes that static before the host, so at exit the host is
    // destroyed before its directory is removed.
    static fc::testing::TestHost host(ScratchRoot(), MakeSilentTracer());
    return host;
}

oqa::Ptr<fc::IStorageFactory> CreateStorageFactory() {
    oqa::CreationParameters parameters;
    parameters.serviceLocator = SharedHost().Locator();
    const oqa::Ptr<oqa::IObject> object = fc::storage::CreateStorageFactory(parameters);
    return oqa::TryQuery<fc::IStorageFactory>(object.Get());
}

oqa::Ptr<oqa::IEnumerator> ReadCategoryFile(fc::IStorageFactory& factory,
                                            const std::u16string& name) {
    const oqa::Ptr<oqa::IDataStorage> storage = SharedHost().OpenStorage();
    oqa::Ptr<fc::ICategorySource2> source;
    oqa::Ptr<oqa::IEnumerator> categories;
    // The source is used only after a successful open, since || stops at the first failure.
    if (factory.OpenCategoryFilesFromDataStorage(storage.Get(), {name}, source.Ref()) != oqa::sOk ||
        source->GetCategories(categories.Ref()) != oqa::sOk)
        return nullptr;
    return categories;
}

void CompileAndReadBack(oqa::IEnumerator* categories, fc::ICategoryFactory* categoryFactory,
                        oqa::ITracer* tracer) {
    const std::filesystem::path file = ScratchRoot() / "compiled.cache";
    std::error_code error;
    std::filesystem::remove(file, error);  // the writer keeps an existing file's tail
    const std::u16string path = WidePath(file);
    try {
        fc::WriteCacheFile(path, categories, tracer);
        fc::CacheFileReader reader(path, 0, tracer);
        reader.ReadCategories(categoryFactory);
    } catch (const std::exception&) {
    }
}

}  // namespace fuzz
