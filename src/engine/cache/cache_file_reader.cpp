/*
 * Reads a cache file through a memory mapping and turns it into category records. ReadHeader takes
 * the fixed header from the start of the file, and ValidateHeader compares it with the expected
 * signature, version and saved content id. ReadCategories goes another way: ReadImage copies the
 * whole file into a buffer, checks its trailer and decodes an image, from which
 * MakeCategoryRecords builds the records. Neither path calls the other, so a caller that wants the
 * header compared has to call ValidateHeader itself.
 */
#include <algorithm>
#include <memory>

#include "engine/cache/cache_file.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_integrity.h"
#include "engine/image/category_image.h"
#include "engine/image/image_expressions.h"
#include "engine/storage/memory_mapped_storage.h"
#include "engine/storage/memory_range.h"
#include "framework/check.h"
#include "framework/exception.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "platform/file.h"
#include "platform/mapping_fault_guard.h"

namespace fc {

namespace {

void CheckHeader(bool valid, int line, const char* what) {
    if (!valid)
        throw oqa::ResultCodeException(origin::kFileCategorizer, line, what, oqa::eInvalidArgument);
}

// Widening to 32 bits before the shift keeps a top byte of 0x80 or more out of the sign bit of
// int. Bytes 01 02 00 00 give 0x0201 = 513 on a host of either byte order.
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
    if (m_storage->FileSize() < kCacheHeaderSize) {
        const std::string message =
            "Cache file is corrupted: record runs past the end of the file at offset 0";
        oqa::TraceRecord(m_tracer, oqa::trace_level::Error) << message;
        OQA_THROW_CODE_MSG(oqa::eBasesCorrupted, message);
    }
    std::array<std::uint8_t, kCacheHeaderSize> bytes{};
    storage::CopyFromMappedMemory(bytes.data(), m_storage->GetPointer(0, kCacheHeaderSize),
                                  bytes.size());
    CacheHeader header;
    header.signature = LittleEndian32(bytes.data());
    header.version = LittleEndian32(bytes.data() + 4);
    // The id follows two 4-byte fields, so it starts at byte 8 and takes the rest of the header.
    std::copy(bytes.begin() + 8, bytes.end(), header.contentId.begin());
    return header;
}

void CacheFileReader::ValidateHeader(std::span<const std::uint8_t> savedContentId) {
    const CacheHeader header = ReadHeader();
    // Traced ahead of the checks, so that a refused header shows up in the trace too.
    oqa::TraceRecord(m_tracer, oqa::trace_level::Info)
        << detail::kValidateHeaderTrace << DescribeCacheHeader(header);
    CheckHeader(header.signature == kCacheSignature, origin::categorizer_line::kSignature,
                "Invalid cache file signature");
    CheckHeader(header.version == kCacheVersion, origin::categorizer_line::kVersion,
                "Invalid cache file version");
    // Has to come before the comparison below: std::equal is given no end for the header's id and
    // would read past it if the saved id were longer.
    CheckHeader(savedContentId.size() == header.contentId.size(),
                origin::categorizer_line::kContentIdSize, "Invalid content id size");
    CheckHeader(std::equal(savedContentId.begin(), savedContentId.end(), header.contentId.begin()),
                origin::categorizer_line::kContentId, "Cache file content id does not match");
}

detail::CacheBuffer CacheFileReader::ReadBytes() {
    const std::uint64_t size = m_storage->FileSize();
    detail::CacheBuffer buffer;
    // The buffer takes its full size at once, so this pointer stays good while the loop fills it.
    std::uint8_t* const bytes = buffer.Extend(static_cast<std::uint32_t>(size));
    const std::uint32_t unit = m_storage->Unit();
    std::uint64_t position = 0;
    while (position < size) {
        const auto at = static_cast<std::uint32_t>(position);
        // A piece ends at the next multiple of the unit or at the end of the file. With a unit of
        // 65536, a file of 150000 bytes is copied as 65536, 65536 and 18928.
        const auto length =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size - position, unit - at % unit));
        storage::CopyFromMappedMemory(bytes + position, m_storage->GetPointer(at, length), length);
        position += length;
    }
    return buffer;
}

image::CategoryImage CacheFileReader::ReadImage() {
    const detail::CacheBuffer bytes = ReadBytes();
    // Every byte of the file is at hand here, before anything is decoded.
    detail::VerifyCacheFile(bytes.Bytes(), m_tracer);
    // Reached with a matching trailer and also with none; a mismatch has thrown by now.
    return image::DecodeCategoryImage(bytes.Bytes(), m_tracer);
}

std::vector<CachedCategoryRecord> CacheFileReader::ReadCategories(
    ICategoryFactory* categoryFactory) {
    if (!categoryFactory)
        OQA_THROW_CODE(oqa::eInvalidArgument);
    const image::CategoryImage image = ReadImage();
    return MakeCategoryRecords(image, *categoryFactory);
}

std::vector<CachedCategoryRecord> MakeCategoryRecords(const image::CategoryImage& image,
                                                      ICategoryFactory& categoryFactory) {
    const auto rulesOf = [&](std::span<const image::Rule> rules) {
        std::vector<CachedRule> made;
        made.reserve(rules.size());
        for (const image::Rule& rule : rules)
            made.push_back({rule.weight, image::MakeExpression(image, rule.root, categoryFactory)});
        return made;
    };
    std::vector<CachedCategoryRecord> records;
    records.reserve(image.Categories().size());
    for (const image::Category& category : image.Categories()) {
        CachedCategoryRecord record;
        record.id = category.id;
        record.name = storage::DecodeUtf8Range(image.Text(category.Name()));
        record.description = storage::DecodeUtf8Range(image.Text(category.Description()));
        record.rules = rulesOf(image.InclusionRules(category));
        record.exclusionRules = rulesOf(image.ExclusionRules(category));
        // Children stay ids and are not resolved to records, so a child may stand before or after
        // its parent in the image.
        const auto children = image.ChildIdsOf(category);
        record.childIds.assign(children.begin(), children.end());
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace fc
