#include <memory>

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

void WriteHeader(storage::MemoryData& cursor, const CacheHeader& header) {
    cursor.WriteUInt32(header.signature);
    cursor.WriteUInt32(header.version);
    cursor.WriteBytes(header.contentId);
}

}  // namespace

CacheContentId WriteCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                              oqa::ITracer* tracer) {
    if (!categories)
        OQA_CHECK(oqa::eInvalidArgument);
    auto file = std::make_shared<storage::File>(storage::File::OpenForWriting(path));
    storage::MemoryMappedStorage mapped(std::move(file), 0, false);
    storage::MemoryData cursor(mapped);

    const CacheHeader header{kCacheSignature, kCacheVersion, storage::NewGuid()};
    oqa::TraceRecord(tracer, oqa::trace_level::Info)
        << detail::kWriteHeaderTrace << DescribeCacheHeader(header);
    WriteHeader(cursor, header);
    mapped.Flush();

    oqa::TraceRecord(tracer, oqa::trace_level::Info) << detail::kWriteCategoriesTrace;
    detail::CategoriesWriter(*categories, detail::WriteCategory, cursor);
    detail::SealCacheFile(mapped, cursor.Position());
    mapped.Flush();
    return header.contentId;
}

}  // namespace fc
