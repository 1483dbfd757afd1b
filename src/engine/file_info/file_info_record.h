#pragma once
// FileInfoRecord: the normalised description of one file that every rule is evaluated
// against, and the key of the categorizer's result cache. Built from any of the public
// descriptions FileInfo..FileInfo5: members a description lacks keep their "not known"
// value, every text (the two strings of each version included) is case-folded, and
// version components, numbers, the flag and the category ids are copied as given.
//
// A record is an immutable value; it is built once per match request, on the caller's
// stack, and may be read from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/expression.h"
#include "fc/file_info.h"

namespace fc {

class FileInfoRecord {
public:
    // Every member at its "not known" value.
    FileInfoRecord() = default;
    explicit FileInfoRecord(const FileInfo& info);
    explicit FileInfoRecord(const FileInfo2& info);
    explicit FileInfoRecord(const FileInfo3& info);
    explicit FileInfoRecord(const FileInfo4& info);
    explicit FileInfoRecord(const FileInfo5& info);

    // The folded text of a string field (ids 0..13, see fc::string_field); any other id
    // throws oqa::ResultCodeException with 0x80000046.
    const std::u16string& StringField(FieldId id) const;
    // The version of a version field (ids 0..2, see fc::version_field); any other id
    // throws oqa::ResultCodeException with 0x80000046.
    const VersionValue& VersionField(FieldId id) const;
    // The number of a number field: 0 signature flags, 1 reputation status, 2 file format,
    // 3 and every other id the domain.
    std::uint32_t NumberField(FieldId id) const noexcept;

    bool FileFlag() const noexcept { return m_fileFlag; }
    const std::vector<CategoryId>& CategoryIds() const noexcept { return m_categoryIds; }

    // Member by member: texts unit by unit, versions component by component and string
    // by string, the category ids element by element in order.
    friend bool operator==(const FileInfoRecord&, const FileInfoRecord&) = default;

private:
    // Each copies the members its version adds, after those of the versions before it.
    void CopyMembersOf(const FileInfo& info);
    void CopyMembersOf(const FileInfo2& info);
    void CopyMembersOf(const FileInfo3& info);
    void CopyMembersOf(const FileInfo4& info);
    void CopyMembersOf(const FileInfo5& info);

    std::u16string m_vendorName;
    std::u16string m_productName;
    std::u16string m_fileName;
    VersionValue m_fileVersion;
    VersionValue m_productVersion;
    VersionValue m_osVersion;
    std::u16string m_hash;
    std::u16string m_filePath;
    std::u16string m_certificateIssuer;
    std::u16string m_certificateSerial;
    std::u16string m_certificatePublicKey;
    std::u16string m_certificateThumbprint;
    std::u16string m_certificateSubject;
    // Any non-zero flag byte of a description is true; keeping a Boolean lets two
    // descriptions that match alike share one result-cache entry.
    bool m_fileFlag = false;
    std::u16string m_packageName;
    std::u16string m_marketCategory;
    std::uint32_t m_repStatus = kUnknownRepStatus;
    std::uint32_t m_fileFormat = kUnknownFileFormat;
    std::uint32_t m_signatureFlags = 0;
    std::u16string m_md5Hash;
    std::u16string m_sha256Hash;
    std::uint32_t m_domain = kUnknownDomain;
    std::vector<CategoryId> m_categoryIds;
};

}  // namespace fc
