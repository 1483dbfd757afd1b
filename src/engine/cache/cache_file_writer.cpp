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

void WriteHeader(detail::CacheBuffer& buffer, const CacheHeader& header) {
    buffer.WriteUInt32(header.signature);
    buffer.WriteUInt32(header.version);
    buffer.WriteBytes(header.contentId);
}

// Bytes after the category list's terminating 0 go here: readers of the format stop at the
// terminator and never look further.
void AppendAfterCategoryList(detail::CacheBuffer&) {}

// bytes[from, end) into the file at the same offsets, in one guarded copy through one window
// over the whole range: a window that moves is written back to disk before it moves, and
// the file is flushed as a whole once the data is in.
void CopyIntoFile(storage::MemoryMappedStorage& mapped, std::span<const std::uint8_t> bytes,
                  std::uint32_t from) {
    storage::MemoryData cursor(mapped, from);
    cursor.Write(bytes.data() + from, static_cast<std::uint32_t>(bytes.size()) - from);
}

}  // namespace

CompiledCacheFile CompileCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                                   oqa::ITracer* tracer) {
    if (!categories)
        OQA_CHECK(oqa::eInvalidArgument);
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
    detail::CategoryWriter writer(buffer);
    detail::CategoriesWriter(
        *categories,
        [&writer](ICategory& category, detail::CacheBuffer&) { writer.WriteCategory(category); },
        buffer);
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
