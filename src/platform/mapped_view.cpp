/*
 * Places a window of an open file mapping in memory with mmap and removes it with munmap. Map
 * drops the old window before it checks access and range, and sets the members only once mmap has
 * succeeded, so a failure after that drop leaves the view empty. Flush depends on the writable
 * flag Map recorded.
 */
#include "platform/mapped_view.h"

#include <sys/mman.h>

#include "framework/check.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/platform_error.h"

namespace fc::storage {

namespace {

struct Access {
    int protection;
    int flags;
};

Access TranslateAccess(std::uint32_t access, const FileMapping& mapping) {
    switch (access) {
        case view_access::Write:
            if (!mapping.IsWritable() || mapping.IsCopyOnWrite())
                OQA_THROW_CODE(oqa::eAccessDenied);
            return {PROT_READ | PROT_WRITE, MAP_SHARED};
        case view_access::Copy:
            return {PROT_READ | PROT_WRITE, MAP_PRIVATE};
        case 4:
        case 5:
        case 6:
            OQA_THROW_CODE(oqa::eNotSupported);
            return {PROT_NONE, 0};
        default:
            return {PROT_READ, MAP_SHARED};
    }
}

}  // namespace

MappedView::~MappedView() {
    if (m_base)
        ::munmap(m_base, m_size);
}

void MappedView::Map(const FileMapping& mapping, std::uint32_t access, std::uint64_t offset,
                     std::size_t size) {
    if (!mapping.IsOpen())
        OQA_THROW_CODE(oqa::eInvalidHandle);
    Unmap();
    const Access translated = TranslateAccess(access, mapping);
    // Must come before the subtractions below, which would wrap around for an offset past the end.
    if (offset > mapping.Size())
        OQA_THROW_CODE(oqa::eInvalidArgument);
    if (size == 0)
        size = static_cast<std::size_t>(mapping.Size() - offset);
    // With a 10000-byte mapping and offset 8192, a size of 0 has become 1808, while 1809 is
    // refused; an offset exactly at the end leaves 0 bytes and is refused too.
    if (size == 0 || size > mapping.Size() - offset)
        OQA_THROW_CODE(oqa::eInvalidArgument);

    void* base = ::mmap(nullptr, size, translated.protection, translated.flags,
                        mapping.MappedFile()->Descriptor(), static_cast<off_t>(offset));
    if (base == MAP_FAILED)
        OQA_CHECK(LastPlatformError());
    m_base = static_cast<std::byte*>(base);
    m_size = size;
    m_offset = offset;
    // Changes to a private mapping never reach the file, so a copy view counts as not writable and
    // Flush skips it.
    m_writable = translated.flags == MAP_SHARED && (translated.protection & PROT_WRITE) != 0;
}

void MappedView::Flush() {
    if (!m_base || !m_writable)
        return;
    if (::msync(m_base, m_size, MS_SYNC) != 0)
        OQA_CHECK(LastPlatformError());
}

void MappedView::Unmap() {
    if (!m_base)
        return;
    const int status = ::munmap(m_base, m_size);
    const int error = errno;
    m_base = nullptr;
    m_size = 0;
    m_offset = 0;
    m_writable = false;
    if (status != 0)
        OQA_CHECK(ResultFromErrnoValue(error));
}

}  // namespace fc::storage
