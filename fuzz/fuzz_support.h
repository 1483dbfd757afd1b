#pragma once
// What the fuzz targets share: a silent tracer that still formats every record, a scratch
// directory in memory-backed storage, and a host service locator for the package reader.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fc/category_factory.h"
#include "host/service_locator.h"
#include "oqa/data_storage.h"
#include "oqa/object_model.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fuzz {

// A tracer that takes records of every level (so every trace text is composed) and
// drops them.
oqa::Ptr<oqa::ITracer> MakeSilentTracer();

// A directory of this process under /dev/shm (or the temporary directory), emptied when
// created and removed at exit; the directories of processes that are gone are removed
// when it is made.
const std::filesystem::path& ScratchRoot();

// Writes `bytes` as the file `name` of the scratch directory (replaced whole); returns
// its path.
std::filesystem::path WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes);

std::u16string WidePath(const std::filesystem::path& path);

// A read-only IO object over bytes it holds, as a file of those bytes reads.
class MemoryIO final : public oqa::Object<MemoryIO, oqa::IIO> {
public:
    explicit MemoryIO(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) noexcept override;
    oqa::result_t Write(const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) noexcept override;
    oqa::result_t Seek(oqa::storage::SeekOrigin origin, std::int64_t offset,
                       std::uint64_t* newPosition) noexcept override;
    oqa::result_t GetPos(std::uint64_t* position) noexcept override;
    oqa::result_t GetSize(std::uint64_t* size) noexcept override;

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

// The reference host's services (data storage over the scratch directory, unpacking, expat
// parser, allocator, serializer, feature flags), the module's category factory and a
// silent tracer, as an agent would register them.
class PackageHost {
public:
    PackageHost();
    ~PackageHost();
    PackageHost(const PackageHost&) = delete;
    PackageHost& operator=(const PackageHost&) = delete;

    oqa::IServiceLocator* Locator() const { return m_locator.Get(); }
    oqa::ITracer* Tracer() const { return m_tracer.Get(); }
    fc::ICategoryFactory* CategoryFactory() const { return m_categoryFactory.Get(); }
    // A data storage over the scratch directory.
    oqa::Ptr<oqa::IDataStorage> OpenScratchStorage() const;

private:
    oqa::Ptr<oqa::ITracer> m_tracer;
    oqa::Ptr<fc::host::ServiceLocator> m_locator;
    oqa::Ptr<fc::ICategoryFactory2> m_categoryFactory;
};

// Compiles the categories into a cache file of the scratch directory and reads it back,
// as the categorizer does when it is given a package. Failures are ignored.
void CompileAndReadBack(oqa::IEnumerator* categories, fc::ICategoryFactory* categoryFactory,
                        oqa::ITracer* tracer);

}  // namespace fuzz
