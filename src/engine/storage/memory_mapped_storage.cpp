/*
 * Maps a file through one window at a time, which GetPointer moves, and grows the file when a
 * writable window would end beyond it. The mapping object is created on first use and made anew by
 * Grow, while m_windowOffset and m_windowSize describe what m_view covers; a size of 0 means no
 * window. Windows leave in two ways: UnmapView writes dirty pages back first, DropView does not.
 * WriteBehind bypasses the window and copies large blocks through short-lived views of its own.
 */
#include "engine/storage/memory_mapped_storage.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "framework/check.h"
#include "oqa/result.h"
#include "platform/mapping_fault_guard.h"

namespace fc::storage {

namespace {

constexpr std::uint32_t kLargestQuadrupledGrain = 0x100000;
constexpr std::uint64_t kLargestFileSize = std::numeric_limits<std::uint32_t>::max();
constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
// WriteBehind's runs: 2 MiB with the usual 256 KiB unit.
constexpr std::uint64_t kUnitsWrittenBehind = 8;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) noexcept {
    return (value + unit - 1) / unit * unit;
}

// Rounds the requested view up to base units: 300 KiB with a 256 KiB unit gives 512 KiB. A size
// just under 4 GiB would round to 0x100000000, which does not fit the 32-bit result, so it steps
// back one unit to 0xFFFC0000.
std::uint32_t ReadOnlyUnit(std::uint32_t viewSize, std::uint32_t baseUnit) noexcept {
    if (viewSize == 0)
        return baseUnit;
    std::uint64_t unit = RoundUp(viewSize, baseUnit);
    if (unit > kLargestFileSize)
        unit -= baseUnit;
    return static_cast<std::uint32_t>(unit);
}

// A writable view asks for the file's pages in large folios (a hint; where the system or the
// file system has none, nothing changes). Pages that enter the page cache through the view
// then come in 2 MiB at a time, and a later write through any view makes one page fault per
// folio instead of one per 4 KiB page: copying a cache file into its pages took about half
// as long again when its pages were small. Pages already in the cache keep their size.
void AskForLargeFolios(const MappedView& view, std::uint64_t size) noexcept {
    ::madvise(view.Base(), static_cast<std::size_t>(size), MADV_HUGEPAGE);
}

}  // namespace

std::uint32_t BaseUnit(const MemoryGeometry& geometry) noexcept {
    const std::uint32_t grain = std::max(geometry.pageSize, geometry.allocationGranularity);
    // The test multiplies in 64 bits so that a huge grain cannot wrap round and pass. A grain of
    // 64 KiB gives 256 KiB; one of 512 KiB would give 2 MiB, above the limit, and is used as it
    // is.
    return 4ull * grain <= kLargestQuadrupledGrain ? 4 * grain : grain;
}

MemoryMappedStorage::MemoryMappedStorage(std::shared_ptr<File> file, std::uint32_t viewSize,
                                         bool readOnly, const MemoryGeometry& geometry)
    : m_file(std::move(file)), m_readOnly(readOnly) {
    if (!m_file || !m_file->IsOpen())
        OQA_THROW_CODE(oqa::eInvalidHandle);
    if (!readOnly && !m_file->IsWritable())
        OQA_THROW_CODE(oqa::eAccessDenied);
    const std::uint32_t baseUnit = BaseUnit(geometry);
    // Window offsets are multiples of the unit, and mmap takes only page-aligned offsets.
    if (baseUnit == 0 || baseUnit % SystemPageSize() != 0)
        OQA_THROW_CODE(oqa::eInvalidArgument);

    m_unit = readOnly ? ReadOnlyUnit(viewSize, baseUnit) : baseUnit;
    m_fileSize = m_file->Size();
    if (m_fileSize > kLargestFileSize)
        OQA_CHECK(kFileTooBig);
    // The unit may now be no multiple of the page size, but each offset inside the file is below
    // it, so windows start at 0. For an empty file it becomes 0; GetPointer refuses any request as
    // out of range before dividing by it.
    if (readOnly && m_fileSize < m_unit)
        m_unit = static_cast<std::uint32_t>(m_fileSize);
}

MemoryMappedStorage::~MemoryMappedStorage() = default;  // the view unmaps without flushing

std::byte* MemoryMappedStorage::GetPointer(std::uint32_t offset, std::uint32_t size) {
    if (size == 0)
        OQA_THROW_CODE(oqa::eInvalidArgument);
    // Summed in 64 bits: offset and size together can exceed 32 bits.
    const std::uint64_t end = std::uint64_t{offset} + size;
    if (m_readOnly && end > m_fileSize)
        OQA_THROW_CODE(oqa::eOutOfRange);

    if (!m_mapping.IsOpen()) {
        const bool extendToUnit = !m_readOnly && m_fileSize < m_unit;
        CreateMapping(extendToUnit ? m_unit : m_fileSize);
    }

    // With no window the size is 0 and `end` is at least 1, so this cannot match by accident.
    if (m_windowOffset <= offset && end <= std::uint64_t{m_windowOffset} + m_windowSize)
        return m_view.Base() + (offset - m_windowOffset);

    // The window starts at the unit holding `offset` and covers whole units to the request's end.
    // With a 0x40000 unit, offset 0x7FFF0 and size 0x20 give a start of 0x40000 and a length of
    // 0x3FFF0 + 0x20 rounded up to 0x80000, two units.
    const std::uint32_t aligned = offset - offset % m_unit;
    std::uint64_t length = RoundUp(std::uint64_t{size} + offset % m_unit, m_unit);
    if (m_readOnly)
        length = std::min<std::uint64_t>(length, m_fileSize - aligned);
    if (aligned + length > kLargestFileSize)
        OQA_CHECK(kFileTooBig);

    if (aligned + length > m_fileSize)
        Grow(aligned + length);

    // The window fields are set only after Map succeeds; if it throws, they stay 0 and the next
    // call maps again.
    UnmapView();
    m_view.Map(m_mapping, m_readOnly ? view_access::Read : view_access::Write, aligned,
               static_cast<std::size_t>(length));
    if (!m_readOnly)
        AskForLargeFolios(m_view, length);
    m_windowOffset = aligned;
    m_windowSize = static_cast<std::uint32_t>(length);
    return m_view.Base() + (offset - aligned);
}

void MemoryMappedStorage::Flush() {
    m_view.Flush();
    m_file->FlushBuffers();
}

void MemoryMappedStorage::UnmapAndStartFlush() {
    DropView();
    m_file->StartWriteBack();
}

void MemoryMappedStorage::WriteBehind(std::uint32_t offset, const void* source, std::uint32_t size,
                                      RunCopied runCopied, void* context) {
    if (m_readOnly)
        OQA_THROW_CODE(oqa::eAccessDenied);
    const std::uint64_t end = std::uint64_t{offset} + size;
    if (end > m_fileSize)
        OQA_THROW_CODE(oqa::eOutOfRange);
    if (size == 0)
        return;
    // Opened at the present size, since the range check above has ruled out any growth.
    if (!m_mapping.IsOpen())
        CreateMapping(m_fileSize);
    DropView();
    // Runs end on unit boundaries except the last. With a 256 KiB unit and an offset of 100 KiB,
    // the first run copies from 100 KiB to 2 MiB and the next starts at 2 MiB.
    const std::uint64_t run = std::uint64_t{m_unit} * kUnitsWrittenBehind;
    const auto* from = static_cast<const std::byte*>(source);
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t aligned = at - at % m_unit;
        const std::uint64_t runEnd = std::min(aligned + run, end);
        // Clamped to the file's end, because the file size need not be a multiple of the unit.
        const std::uint64_t length =
            std::min(RoundUp(runEnd - aligned, m_unit), m_fileSize - aligned);
        m_view.Map(m_mapping, view_access::Write, aligned, static_cast<std::size_t>(length));
        AskForLargeFolios(m_view, length);
        // The window fields stay 0 during the loop, so if the copy throws, GetPointer will not
        // take this leftover view for its window.
        CopyToMappedMemory(m_view.Base() + (at - aligned), from + (at - offset),
                           static_cast<std::size_t>(runEnd - at));
        m_view.Unmap();
        m_file->StartWriteBack(at, runEnd - at);
        if (runCopied)
            runCopied(context, from + (at - offset), static_cast<std::size_t>(runEnd - at));
        at = runEnd;
    }
}

void MemoryMappedStorage::DropCachedPages(std::uint32_t offset, std::uint32_t size) noexcept {
    // The pages must be unmapped first: the kernel does not drop cached pages that are still
    // mapped.
    DropView();
    ::posix_fadvise(m_file->Descriptor(), static_cast<off_t>(offset), static_cast<off_t>(size),
                    POSIX_FADV_DONTNEED);
}

void MemoryMappedStorage::CreateMapping(std::uint64_t size) {
    m_mapping.Create(*m_file, m_readOnly ? page_protection::ReadOnly : page_protection::ReadWrite,
                     size);
}

// Only writable storages get here: read-only windows are clamped to the file's end.
void MemoryMappedStorage::Grow(std::uint64_t windowEnd) {
    // Whole units are added to the present size, which need not become a multiple of the unit: a
    // 100 KiB file and a window end of 256 KiB lack 156 KiB, so one unit is added and the file
    // becomes 356 KiB.
    const std::uint64_t units = RoundUp(windowEnd - m_fileSize, m_unit) / m_unit;
    const std::uint64_t newSize = m_fileSize + units * m_unit;
    if (newSize > kLargestFileSize)
        OQA_CHECK(kFileTooBig);
    // The view and mapping go before the size changes, and m_fileSize follows only once the file
    // has its new end. If Reserve or SetEndOfFile throws, the old size stands and the next
    // GetPointer creates the mapping again.
    UnmapView();
    m_mapping.Close();
    m_file->Reserve(m_fileSize, newSize - m_fileSize);
    // The file on disk may already be longer than m_fileSize says; the maximum keeps this call
    // from cutting it.
    m_file->SetEndOfFile(std::max(newSize, m_file->Size()));
    m_fileSize = newSize;
    CreateMapping(m_fileSize);
}

void MemoryMappedStorage::UnmapView() {
    if (!m_view.IsMapped())
        return;
    if (!m_readOnly) {
        // A failed write-back is reported to the caller, but the window is dropped all the same.
        try {
            m_view.Flush();
        } catch (...) {
            DropView();
            throw;
        }
    }
    DropView();
}

void MemoryMappedStorage::DropView() {
    m_windowOffset = 0;
    m_windowSize = 0;
    m_view.Unmap();
}

}  // namespace fc::storage
