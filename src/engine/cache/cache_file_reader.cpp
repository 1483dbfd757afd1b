#include <memory>

#include "engine/cache/cache_cursor.h"
#include "engine/cache/cache_file.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_integrity.h"
#include "engine/cache/cache_record_enumerator.h"
#include "engine/cache/category_record_reader.h"
#include "engine/categorizer/trace_origins.h"
#include "engine/storage/memory_mapped_storage.h"
#include "oqa/check.h"
#include "oqa/exception.h"
#include "oqa/trace.h"
#include "platform/file.h"

namespace fc {

namespace {

// The header checks name the categorizer's source and these lines.
constexpr int kSignatureLine = 639;
constexpr int kVersionLine = 640;
constexpr int kContentIdSizeLine = 641;
constexpr int kContentIdLine = 645;

void CheckHeader(bool valid, int line, const char* what) {
    if (!valid)
        throw oqa::ResultCodeException(categorizer_origin::kFileCategorizer, line, what,
                                       oqa::eInvalidArgument);
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) noexcept {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

CacheFileReader::CacheFileReader(std::u16string_view path, std::uint32_t viewSize,
                                 oqa::ITracer* tracer)
    : m_storage(std::make_unique<storage::MemoryMappedStorage>(
          std::make_shared<storage::File>(storage::File::OpenForReading(path)), viewSize, true)),
      m_tracer(tracer) {}

CacheFileReader::~CacheFileReader() = default;

CacheHeader CacheFileReader::ReadHeader() {
    detail::CacheCursor cursor(*m_storage, m_tracer, kCacheHeaderSize);
    cursor.Seek(0);
    const std::array<std::uint8_t, 24> bytes = cursor.Read24Bytes();
    CacheHeader header;
    header.signature = LittleEndian32(bytes.data());
    header.version = LittleEndian32(bytes.data() + 4);
    std::copy(bytes.begin() + 8, bytes.end(), header.contentId.begin());
    return header;
}

void CacheFileReader::ValidateHeader(std::span<const std::uint8_t> savedContentId) {
    const CacheHeader header = ReadHeader();
    oqa::TraceRecord(m_tracer, oqa::trace_level::Info)
        << detail::kValidateHeaderTrace << DescribeCacheHeader(header);
    CheckHeader(header.signature == kCacheSignature, kSignatureLine,
                "Invalid cache file signature");
    CheckHeader(header.version == kCacheVersion, kVersionLine, "Invalid cache file version");
    CheckHeader(savedContentId.size() == header.contentId.size(), kContentIdSizeLine,
                "Invalid content id size");
    CheckHeader(std::equal(savedContentId.begin(), savedContentId.end(), header.contentId.begin()),
                kContentIdLine, "Cache file content id does not match");
}

std::vector<CachedCategoryRecord> CacheFileReader::ReadCategories(
    ICategoryFactory* categoryFactory) {
    if (!categoryFactory)
        OQA_CHECK(oqa::eInvalidArgument);
    detail::VerifyCacheFile(*m_storage, m_tracer);
    const std::uint64_t fileSize = m_storage->FileSize();
    detail::CacheCursor cursor(*m_storage, m_tracer,
                               fileSize > kCacheHeaderSize ? fileSize - kCacheHeaderSize : 0);
    std::vector<CachedCategoryRecord> categories;
    detail::CacheRecordEnumerator entries(cursor, kCacheHeaderSize);
    while (entries.MoveNext())
        categories.push_back(
            detail::ReadCategoryRecord(cursor, entries.GetCurrent(), categoryFactory));
    return categories;
}

}  // namespace fc
