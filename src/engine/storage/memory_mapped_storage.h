#pragma once
// A cache file seen through one sliding window of a memory mapping.
//
// GetPointer(offset, size) hands out a pointer to `size` bytes of the file at `offset`,
// valid until the next GetPointer on the same storage. A request inside the current window
// costs nothing; any other one maps a new window of whole units around it.
//
// Units: the base unit is 4 x max(page size, allocation granularity) when that is at most
// 1 MiB, else max(page size, allocation granularity) itself (256 KiB with 4 KiB pages and
// the reported 64 KiB granularity). A writable storage moves its window and grows the file
// in base units; a read-only one uses the requested view size rounded up to base units (0
// means one), or the file's size when that is smaller.
//
// Writable mode grows the file whenever a window would end beyond it: by one unit, or by as
// many units as a request longer than a unit needs, reserving the new blocks first so that
// a full disk fails the request with "Out of space" (0x80000062) instead of faulting later.
// The file is never shrunk. Read-only mode never grows the file: a request that reaches
// beyond the file's end is refused with "Out of range" (0x8000005E) before anything is
// mapped.
//
// Writable views ask the system for the file's pages in large folios (MADV_HUGEPAGE, a hint),
// so that a rewrite in place takes one page fault per folio instead of one per page.
//
// Pointers must be read and written only through the guarded copies of
// platform/mapping_fault_guard.h (the cursors do so). Files of 4 GiB or more are refused
// ("File is too big", 0x80000078). Failures throw oqa::CheckResultFailedException; the
// destructor never throws and unmaps without flushing. Not thread-safe: a storage and its
// cursors belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/mapped_view.h"
#include "platform/memory_geometry.h"

namespace fc::storage {

// The base unit for a geometry (see above).
std::uint32_t BaseUnit(const MemoryGeometry& geometry) noexcept;

class MemoryMappedStorage {
public:
    // `file` is shared so that it outlives the storage. Writable mode needs a file opened
    // with write access; `viewSize` is then not used. `geometry` must give a base unit that
    // is a multiple of the system page size ("Invalid argument" otherwise).
    MemoryMappedStorage(std::shared_ptr<File> file, std::uint32_t viewSize, bool readOnly,
                        const MemoryGeometry& geometry = SystemMemoryGeometry());
    ~MemoryMappedStorage();
    MemoryMappedStorage(const MemoryMappedStorage&) = delete;
    MemoryMappedStorage& operator=(const MemoryMappedStorage&) = delete;

    // `size` must not be 0.
    std::byte* GetPointer(std::uint32_t offset, std::uint32_t size);
    // Writes the current view's dirty pages, then the file's buffers, to disk.
    void Flush();
    // Unmaps the view without writing it back (its pages stay in the file's cache, dirty,
    // and go to disk with the rest) and starts writing everything stored so far to disk
    // without waiting; Flush then waits only for what is still on its way. With the view
    // gone the write-back has no mapping of the pages to write-protect and no translations
    // to flush, page by page. The next GetPointer maps a window again.
    void UnmapAndStartFlush();
    // Copies `size` bytes from `source` into the file at `offset`, where the file already
    // holds them (it does not grow here: "Out of range" otherwise), a run of units at a time
    // through a view of its own; each run is unmapped as UnmapAndStartFlush does and its
    // write-back started, so the disk is busy while the next run is copied. The copies are
    // guarded. The current window is unmapped first, as UnmapAndStartFlush does. A read-only
    // storage refuses ("Access denied"). `runCopied` (may be null) is called with `context`
    // and each run's source bytes, in order, right after the run is in: a caller that also
    // reads the bytes (to hash them) then finds them in the processor's caches.
    using RunCopied = void (*)(void* context, const std::byte* run, std::size_t size);
    void WriteBehind(std::uint32_t offset, const void* source, std::uint32_t size,
                     RunCopied runCopied = nullptr, void* context = nullptr);

    // Drops the current window without writing it back and asks the system to forget the
    // file's cached pages in [offset, offset + size) that are written back (a hint: dirty
    // pages stay). The next access brings them in again from the disk, through a view that
    // asks for large folios: a file's first pages, cached while the file was one unit long,
    // are in small folios otherwise, and stay so for every later rewrite in place.
    void DropCachedPages(std::uint32_t offset, std::uint32_t size) noexcept;

    bool IsReadOnly() const noexcept { return m_readOnly; }
    std::uint32_t Unit() const noexcept { return m_unit; }
    std::uint64_t FileSize() const noexcept { return m_fileSize; }
    std::uint32_t WindowOffset() const noexcept { return m_windowOffset; }
    std::uint32_t WindowSize() const noexcept { return m_windowSize; }

private:
    void CreateMapping(std::uint64_t size);
    void Grow(std::uint64_t windowEnd);
    // Writes the window's dirty pages back, then drops it.
    void UnmapView();
    // Drops the window without writing it back: its pages stay dirty in the file's cache.
    void DropView();

    std::shared_ptr<File> m_file;
    FileMapping m_mapping;
    MappedView m_view;
    std::uint32_t m_windowOffset = 0;
    std::uint32_t m_windowSize = 0;
    std::uint32_t m_unit = 0;
    std::uint64_t m_fileSize = 0;
    bool m_readOnly = true;
};

}  // namespace fc::storage
