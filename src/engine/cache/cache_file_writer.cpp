#include <algorithm>
#include <memory>

#include "engine/cache/cache_buffer.h"
#include "engine/cache/cache_file.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_integrity.h"
#include "engine/cache/categories_writer.h"
#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "oqa/check.h"
#include "oqa/trace.h"
#include "platform/file.h"
#include "platform/guid.h"

namespace fc {

namespace {

// Units of the mapping per copy: few large guarded copies, never the whole file mapped.
constexpr std::uint32_t kUnitsPerCopy = 16;

void WriteHeader(detail::CacheBuffer& buffer, const CacheHeader& header) {
    buffer.WriteUInt32(header.signature);
    buffer.WriteUInt32(header.version);
    buffer.WriteBytes(header.contentId);
}

// Bytes after the category list's terminating 0 go here: readers of the format stop at the
// terminator and never look further.
void AppendAfterCategoryList(detail::CacheBuffer&) {}

// bytes[from, end) into the file at the same offsets, one window-aligned run at a time.
void CopyIntoFile(storage::MemoryMappedStorage& mapped, std::span<const std::uint8_t> bytes,
                  std::uint32_t from) {
    const std::uint32_t run = mapped.Unit() * kUnitsPerCopy;
    storage::MemoryData cursor(mapped, from);
    std::uint32_t position = from;
    const auto end = static_cast<std::uint32_t>(bytes.size());
    while (position < end) {
        const std::uint32_t length = std::min(end - position, run - position % run);
        cursor.Write(bytes.data() + position, length);
        position += length;
    }
}

}  // namespace

CompiledCacheFile CompileCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                                   oqa::ITracer* tracer) {
    if (!categories)
        OQA_THROW_CODE(oqa::eInvalidArgument);
    auto file = std::make_shared<storage::File>(storage::File::OpenForWriting(path));
    storage::MemoryMappedStorage mapped(std::move(file), 0, false);

    const CacheHeader header{kCacheSignature, kCacheVersion, storage::NewGuid()};
    oqa::TraceRecord(tracer, oqa::trace_level::Info)
        << detail::kWriteHeaderTrace << DescribeCacheHeader(header);
    detail::CacheBuffer buffer;
    // The file is rewritten in place, so its size is a good guess of what it will hold.
    buffer.Reserve(mapped.FileSize());
    WriteHeader(buffer, header);
    CopyIntoFile(mapped, buffer.Bytes(), 0);
    mapped.Flush();

    oqa::TraceRecord(tracer, oqa::trace_level::Info) << detail::kWriteCategoriesTrace;
    detail::CategoriesWriter(*categories, detail::WriteCategory, buffer);
    AppendAfterCategoryList(buffer);
    CopyIntoFile(mapped, buffer.Bytes(), kCacheHeaderSize);
    detail::SealCacheFile(mapped, buffer.Bytes());
    mapped.Flush();
    return {header.contentId, std::move(buffer)};
}

CacheContentId WriteCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                              oqa::ITracer* tracer) {
    return CompileCacheFile(path, categories, tracer).contentId;
}

}  // namespace fc
