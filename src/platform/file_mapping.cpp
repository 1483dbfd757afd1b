/*
 * Records which file is to be viewed, at what size and with what protection; no memory is mapped
 * here. Create translates the protection, checks it against the file's access, grows the file if
 * needed, and only then stores its state, so a throw leaves the mapping closed.
 */
#include "platform/file_mapping.h"

#include "framework/check.h"
#include "framework/errors.h"
#include "platform/file.h"

namespace fc::storage {

namespace {

struct Protection {
    bool writable;
    bool copyOnWrite;
};

Protection TranslateProtection(std::uint32_t protection) {
    switch (protection) {
        case page_protection::NoAccess:
        case page_protection::ReadOnly:
            return {false, false};
        case page_protection::ReadWrite:
        case 7:
            return {true, false};
        case page_protection::WriteCopy:
            return {true, true};
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
            OQA_THROW_CODE(oqa::eNotSupported);
            return {false, false};
        default:
            oqa::ReportRecoverableError(oqa::eInvalidArgument);
            return {false, false};
    }
}

}  // namespace

void FileMapping::Create(File& file, std::uint32_t protection, std::uint64_t size) {
    Close();
    const Protection translated = TranslateProtection(protection);
    // Write-copy is let through on a file opened read-only, because stores into private pages
    // never reach the file.
    if (translated.writable && !translated.copyOnWrite && !file.IsWritable())
        OQA_THROW_CODE(oqa::eAccessDenied);
    const std::uint64_t fileSize = file.Size();
    if (size > fileSize) {
        if (!translated.writable || translated.copyOnWrite)
            OQA_THROW_CODE(oqa::eInvalidArgument);
        // Only the missing tail is reserved: a 4096-byte file mapped read-write at 10000 bytes
        // reserves 5904 bytes from offset 4096.
        file.Reserve(fileSize, size - fileSize);
        file.SetEndOfFile(size);
    }
    m_file = &file;
    m_size = size;
    m_writable = translated.writable;
    m_copyOnWrite = translated.copyOnWrite;
}

void FileMapping::Close() noexcept {
    m_file = nullptr;
    m_size = 0;
    m_writable = false;
    m_copyOnWrite = false;
}

}  // namespace fc::storage
