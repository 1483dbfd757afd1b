/*
 * Fills a record from one of five successive file descriptions and hands its values out by numeric
 * field id. Each constructor enters the CopyMembersOf chain at its own description type; the call
 * runs down to FileInfo first, then each level adds its members on the way back. Texts are folded
 * during this copy, so the accessors return stored values without further work. Members of levels
 * that were not entered keep their initial values.
 */
#include "engine/file_info/file_info_record.h"

#include <string>

#include "engine/case_folding/case_folding.h"
#include "framework/check.h"
#include "framework/exception.h"
#include "framework/trace_origins.h"
#include "oqa/result.h"

namespace fc {

namespace {

// The braces fill VersionValue by position, so their order must follow its declaration. Only the
// two texts are folded; the numeric components have no case.
VersionValue FoldVersion(const VersionValue& version) {
    return VersionValue{version.components, FoldCase(version.tail), FoldCase(version.text)};
}

}  // namespace

// The argument's static type picks the overload: a FileInfo5 passed as a const FileInfo& is copied
// only as far as FileInfo's members.
FileInfoRecord::FileInfoRecord(const FileInfo& info) {
    CopyMembersOf(info);
}
FileInfoRecord::FileInfoRecord(const FileInfo2& info) {
    CopyMembersOf(info);
}
FileInfoRecord::FileInfoRecord(const FileInfo3& info) {
    CopyMembersOf(info);
}
FileInfoRecord::FileInfoRecord(const FileInfo4& info) {
    CopyMembersOf(info);
}
FileInfoRecord::FileInfoRecord(const FileInfo5& info) {
    CopyMembersOf(info);
}

// The end of the chain: these members are set whichever description was given.
void FileInfoRecord::CopyMembersOf(const FileInfo& info) {
    m_vendorName = FoldCase(info.vendorName);
    m_productName = FoldCase(info.productName);
    m_fileName = FoldCase(info.fileName);
    m_fileVersion = FoldVersion(info.fileVersion);
    m_productVersion = FoldVersion(info.productVersion);
    m_osVersion = FoldVersion(info.osVersion);
    m_hash = FoldCase(info.hash);
    m_filePath = FoldCase(info.filePath);
    m_fileFlag = info.fileFlag != 0;
}

void FileInfoRecord::CopyMembersOf(const FileInfo2& info) {
    // The cast selects the FileInfo overload. Without it the call would resolve to this same
    // function and recurse without end.
    CopyMembersOf(static_cast<const FileInfo&>(info));
    m_certificateThumbprint = FoldCase(info.certificateThumbprint);
    m_certificatePublicKey = FoldCase(info.certificatePublicKey);
    m_certificateIssuer = FoldCase(info.certificateIssuer);
    m_certificateSerial = FoldCase(info.certificateSerial);
    m_packageName = FoldCase(info.packageName);
    m_marketCategory = FoldCase(info.marketCategory);
}

void FileInfoRecord::CopyMembersOf(const FileInfo3& info) {
    CopyMembersOf(static_cast<const FileInfo2&>(info));
    m_certificateSubject = FoldCase(info.certificateSubject);
}

void FileInfoRecord::CopyMembersOf(const FileInfo4& info) {
    CopyMembersOf(static_cast<const FileInfo3&>(info));
    m_signatureFlags = info.signatureFlags;
    m_repStatus = info.repStatus;
    m_fileFormat = info.fileFormat;
    m_md5Hash = FoldCase(info.md5Hash);
    m_sha256Hash = FoldCase(info.sha256Hash);
    m_domain = info.domain;
}

void FileInfoRecord::CopyMembersOf(const FileInfo5& info) {
    CopyMembersOf(static_cast<const FileInfo4&>(info));
    // Order and duplicates are kept, and equality compares the ids in sequence, so {1, 2} and {2,
    // 1} give unequal records.
    m_categoryIds = info.categoryIds;
}

// The reference points into the record and must not outlive it. A known field that the description
// lacked gives an empty text; only an unknown id throws.
const std::u16string& FileInfoRecord::StringField(FieldId id) const {
    switch (id) {
        case string_field::VendorName:
            return m_vendorName;
        case string_field::ProductName:
            return m_productName;
        case string_field::Hash:
            return m_hash;
        case string_field::FileName:
            return m_fileName;
        case string_field::FilePath:
            return m_filePath;
        case string_field::CertificateThumbprint:
            return m_certificateThumbprint;
        case string_field::CertificatePublicKey:
            return m_certificatePublicKey;
        case string_field::CertificateIssuer:
            return m_certificateIssuer;
        case string_field::CertificateSerial:
            return m_certificateSerial;
        case string_field::PackageName:
            return m_packageName;
        case string_field::MarketCategory:
            return m_marketCategory;
        case string_field::CertificateSubject:
            return m_certificateSubject;
        // Separate from Hash, which every description fills: a record built from a FileInfo3 has
        // no text here even when Hash has one.
        case string_field::FileMd5Hash:
            return m_md5Hash;
        case string_field::FileSha256Hash:
            return m_sha256Hash;
    }
    // Only a damaged cache file carries such an id; the record has no text for it.
    OQA_THROW_CODE_MSG(oqa::eInvalidArgument, "Unknown string field id " + std::to_string(id));
}

const VersionValue& FileInfoRecord::VersionField(FieldId id) const {
    switch (id) {
        case version_field::ProductVersion:
            return m_productVersion;
        case version_field::FileVersion:
            return m_fileVersion;
        case version_field::OsVersion:
            return m_osVersion;
    }
    // The reported position comes from the origin constants, so moving this code does not change
    // it.
    throw oqa::ResultCodeException(origin::kMatchVisitor, origin::kMatchVisitorVersionFieldLine,
                                   "Unknown version field id " + std::to_string(id),
                                   oqa::eInvalidArgument);
}

// Unlike the other two accessors this one cannot fail: ids 3 and 99 both return the domain. A new
// number field needs a case of its own, or it would silently read as the domain.
std::uint32_t FileInfoRecord::NumberField(FieldId id) const noexcept {
    switch (id) {
        case number_field::SignatureFlags:
            return m_signatureFlags;
        case number_field::RepStatus:
            return m_repStatus;
        case number_field::FileFormat:
            return m_fileFormat;
        default:
            return m_domain;
    }
}

}  // namespace fc
