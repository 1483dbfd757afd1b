#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/cache/cache_file.h"
#include "host/allocator.h"
#include "host/data_storage_factory.h"
#include "host/feature_flags.h"
#include "host/packed_io_factory.h"
#include "host/serializer.h"
#include "host/tracer.h"
#include "host/xml_parser_factory.h"
#include "oqa/text.h"
#include "rules/category_factory.h"

namespace fuzz {
namespace {

constexpr std::string_view kScratchPrefix = "fcat-fuzz-";

// libFuzzer ends a run without running static destructors, so directories of processes
// that are gone are removed by the next one.
void RemoveStaleScratchDirectories(const std::filesystem::path& base) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kScratchPrefix))
            continue;
        const std::string pid = name.substr(kScratchPrefix.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::u16string WidePath(const std::filesystem::path& path) {
    return oqa::Utf8ToUtf16OrThrow(path.string());
}

oqa::result_t MemoryIO::Read(void* buffer, std::uint32_t bytesToRead,
                             std::uint32_t* bytesRead) noexcept {
    const std::uint64_t left = m_bytes.size() - m_position;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, bytesToRead));
    if (count != 0)
        std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    if (bytesRead)
        *bytesRead = count;
    return oqa::sOk;
}

oqa::result_t MemoryIO::Write(const void*, std::uint32_t, std::uint32_t*) noexcept {
    return oqa::eAccessDenied;
}

oqa::result_t MemoryIO::Seek(oqa::storage::SeekOrigin origin, std::int64_t offset,
                             std::uint64_t* newPosition) noexcept {
    std::int64_t base = 0;
    if (origin == oqa::storage::SeekOrigin::Current)
        base = static_cast<std::int64_t>(m_position);
    if (origin == oqa::storage::SeekOrigin::End)
        base = static_cast<std::int64_t>(m_bytes.size());
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
        static_cast<std::uint64_t>(target) > m_bytes.size())
        return oqa::eInvalidArgument;
    m_position = static_cast<std::uint64_t>(target);
    if (newPosition)
        *newPosition = m_position;
    return oqa::sOk;
}

oqa::result_t MemoryIO::GetPos(std::uint64_t* position) noexcept {
    *position = m_position;
    return oqa::sOk;
}

oqa::result_t MemoryIO::GetSize(std::uint64_t* size) noexcept {
    *size = m_bytes.size();
    return oqa::sOk;
}

PackageHost::PackageHost()
    : m_tracer(MakeSilentTracer()),
      m_locator(oqa::MakeObject<fc::host::ServiceLocator>()),
      m_categoryFactory(fc::MakeCategoryFactory(m_tracer.Get())) {
    m_locator->Register<oqa::ITracer>(m_tracer.Get());
    m_locator->Register<oqa::IDataStorageFactory>(
        oqa::MakeObject<fc::host::DataStorageFactory>().Get());
    m_locator->Register<oqa::IObject>(
        static_cast<oqa::IObject*>(oqa::MakeObject<fc::host::PackedIOFactory>().Get()),
        oqa::IPackedIOFactory::Key, oqa::IPackedIOFactory::ServiceId);
    m_locator->Register<oqa::IXmlParserFactory>(oqa::MakeObject<fc::host::XmlParserFactory>().Get(),
                                                oqa::IXmlParserFactory::Key);
    m_locator->Register<fc::ICategoryFactory>(m_categoryFactory.Get());
    m_locator->Register<oqa::IAllocator>(oqa::MakeObject<fc::host::Allocator>().Get());
    m_locator->Register<oqa::ISerializer>(oqa::MakeObject<fc::host::Serializer>().Get());
    m_locator->Register<oqa::IFeatureFlags>(oqa::MakeObject<fc::host::FeatureFlags>().Get());
}

PackageHost::~PackageHost() {
    m_locator->Clear();
}

oqa::Ptr<oqa::IDataStorage> PackageHost::OpenScratchStorage() const {
    oqa::Ptr<oqa::IDataStorageFactory> factory;
    m_locator->GetInterface(oqa::IDataStorageFactory::Id, 0, factory.RefVoid());
    oqa::Ptr<oqa::IDataStorage> storage;
    factory->CreateDataStorage(WidePath(ScratchRoot()).c_str(), storage.Ref());
    return storage;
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
