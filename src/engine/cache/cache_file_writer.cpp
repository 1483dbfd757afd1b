#include <algorithm>
#include <memory>

#include "engine/cache/cache_buffer.h"
#include "engine/cache/cache_file.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_integrity.h"
#include "engine/cache/categories_writer.h"
#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "framework/check.h"
#include "framework/trace.h"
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
        OQA_THROW_CODE(oqa::eInvalidArgument);
    auto file = std::make_shared<storage::File>(storage::File::OpenForWriting(path));
    auto storage = std::make_unique<storage::MemoryMappedStorage>(std::move(file), 0, false);
    storage::MemoryMappedStorage& mapped = *storage;

    const CacheHeader header{kCacheSignature, kCacheVersion, storage::NewGuid()};
    oqa::TraceRecord(tracer, oqa::trace_level::Info)
        << detail::kWriteHeaderTrace << DescribeCacheHeader(header);
    detail::CacheBuffer buffer;
    // The file is rewritten in place, so its size is a good guess of what it will hold.
    const bool newFile = mapped.FileSize() == 0;
    buffer.Reserve(mapped.FileSize());
    WriteHeader(buffer, header);
    CopyIntoFile(mapped, buffer.Bytes(), 0);
    mapped.Flush();
    // A new file's first pages came into the page cache while the file was one unit long,
    // so in folios no larger than the unit; now on disk, they are let go, and come back
    // with the data in large folios that every later rewrite in place then maps with one
    // fault each.
    if (newFile)
        mapped.DropCachedPages(0, mapped.Unit());

    oqa::TraceRecord(tracer, oqa::trace_level::Info) << detail::kWriteCategoriesTrace;
    detail::CategoryWriter writer(buffer);
    detail::WriteCategoryList(*categories, writer, buffer);
    AppendAfterCategoryList(buffer);
    // The file takes the data's size first; then the data goes in a run at a time, each
    // run's write-back started as soon as it is in, so the disk is busy while the rest is
    // copied and while the caller decodes the buffer.
    const std::span<const std::uint8_t> bytes = buffer.Bytes();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // The checksum is taken run by run as each run is in, while its bytes are still in the
    // processor's caches.
    mapped.GetPointer(kCacheHeaderSize, length - kCacheHeaderSize);
    detail::CacheChecksumStream checksum;
    checksum.Add(bytes.data(), kCacheHeaderSize);
    mapped.WriteBehind(
        kCacheHeaderSize, bytes.data() + kCacheHeaderSize, length - kCacheHeaderSize,
        [](void* stream, const std::byte* run, std::size_t size) {
            static_cast<detail::CacheChecksumStream*>(stream)->Add(run, size);
        },
        &checksum);
    detail::SealCacheFile(mapped, length, checksum.Checksum());
    mapped.UnmapAndStartFlush();
    return CompiledCacheFile(header.contentId, std::move(buffer), std::move(storage));
}

CacheContentId WriteCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                              oqa::ITracer* tracer) {
    CompiledCacheFile written = CompileCacheFile(path, categories, tracer);
    written.Finish();
    return written.contentId;
}

CompiledCacheFile::CompiledCacheFile(const CacheContentId& id, detail::CacheBuffer data,
                                     std::unique_ptr<storage::MemoryMappedStorage> file) noexcept
    : contentId(id), bytes(std::move(data)), m_file(std::move(file)) {}

CompiledCacheFile::~CompiledCacheFile() = default;
CompiledCacheFile::CompiledCacheFile(CompiledCacheFile&&) noexcept = default;
CompiledCacheFile& CompiledCacheFile::operator=(CompiledCacheFile&&) noexcept = default;

void CompiledCacheFile::Finish() {
    if (!m_file)
        return;
    m_file->Flush();
    m_file.reset();
}

}  // namespace fc
