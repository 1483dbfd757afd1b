/*
 * Checks that FileInfoRecord turns each of the five description structures into one normal form
 * that is read back by numeric field id. Construction folds the texts, keeps the version
 * components and gives "not known" values to members that the structure lacks; equality then works
 * on the folded form. The tests build a description, convert it and compare what the accessors
 * answer, and the last one covers ids that the accessors refuse by throwing.
 */
#include "engine/file_info/file_info_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/exception.h"
#include "oqa/result.h"

namespace fc::testing {
namespace {

using fc::FileInfoRecord;

// The last three components are fixed at 2, 3 and 4, so the first one and the texts tell one
// version from another.
fc::VersionValue Version(std::uint32_t first, std::u16string tail, std::u16string text) {
    return fc::VersionValue{{first, 2, 3, 4}, std::move(tail), std::move(text)};
}

fc::CategoryId Id(std::uint8_t first) {
    fc::CategoryId id;
    id.bytes[0] = first;
    return id;
}

// Every member set to a value of its own, so that a member copied into the wrong place
// shows. Texts are in upper case to show the folding.
fc::FileInfo5 DistinctDescription() {
    fc::FileInfo5 info;
    info.vendorName = u"VENDOR";
    info.productName = u"PRODUCT";
    info.fileName = u"FILE";
    info.fileVersion = Version(1, u"FT", u"FILE VERSION");
    info.productVersion = Version(2, u"PT", u"PRODUCT VERSION");
    info.osVersion = Version(3, u"OT", u"OS VERSION");
    info.hash = u"HASH";
    info.filePath = u"PATH";
    info.fileFlag = 1;
    info.certificateThumbprint = u"THUMBPRINT";
    info.certificatePublicKey = u"PUBLICKEY";
    info.certificateIssuer = u"ISSUER";
    info.certificateSerial = u"SERIAL";
    info.packageName = u"PACKAGE";
    info.marketCategory = u"MARKET";
    info.certificateSubject = u"SUBJECT";
    info.signatureFlags = 1;
    info.repStatus = 2;
    info.fileFormat = 3;
    info.md5Hash = u"MD5";
    info.sha256Hash = u"SHA256";
    info.domain = 4;
    info.categoryIds = {Id(1), Id(2)};
    return info;
}

TEST(FileInfoRecordTest, StringFieldsAnswerTheMemberOfTheSameMeaning) {
    const FileInfoRecord record(DistinctDescription());
    // The position in this array is the field id: 0 is the vendor, 3 the file name, 13 the SHA-256
    // hash. The loop runs up to Count, so a new string field needs an entry here, or the read goes
    // past the end.
    const std::u16string expected[] = {
        u"vendor", u"product", u"hash",    u"file",   u"path",    u"thumbprint", u"publickey",
        u"issuer", u"serial",  u"package", u"market", u"subject", u"md5",        u"sha256",
    };
    for (fc::FieldId id = 0; id < fc::string_field::Count; ++id)
        EXPECT_EQ(record.StringField(id), expected[id]) << "string field " << id;
}

TEST(FileInfoRecordTest, VersionNumberFlagAndIdFieldsAnswerTheMemberOfTheSameMeaning) {
    const FileInfoRecord record(DistinctDescription());
    EXPECT_EQ(record.VersionField(fc::version_field::ProductVersion),
              Version(2, u"pt", u"product version"));
    EXPECT_EQ(record.VersionField(fc::version_field::FileVersion),
              Version(1, u"ft", u"file version"));
    EXPECT_EQ(record.VersionField(fc::version_field::OsVersion), Version(3, u"ot", u"os version"));
    EXPECT_EQ(record.NumberField(fc::number_field::SignatureFlags), 1u);
    EXPECT_EQ(record.NumberField(fc::number_field::RepStatus), 2u);
    EXPECT_EQ(record.NumberField(fc::number_field::FileFormat), 3u);
    EXPECT_EQ(record.NumberField(fc::number_field::Domain), 4u);
    // Number ids have this fallback, whereas version and string ids without a member are refused
    // with an exception.
    EXPECT_EQ(record.NumberField(77), 4u) << "any other number id reads the domain";
    EXPECT_TRUE(record.FileFlag());
    EXPECT_EQ(record.CategoryIds(), (std::vector<fc::CategoryId>{Id(1), Id(2)}));
}

void ExpectNotKnown(const FileInfoRecord& record, const char* version) {
    SCOPED_TRACE(version);
    for (fc::FieldId id = 0; id < fc::string_field::Count; ++id)
        EXPECT_EQ(record.StringField(id), u"") << "string field " << id;
    for (fc::FieldId id = 0; id < fc::version_field::Count; ++id)
        EXPECT_EQ(record.VersionField(id), fc::VersionValue{}) << "version field " << id;
    // "Not known" is not one value: signature flags read 0, the status 255, file format and domain
    // 0xFFFFFFFF. A caller that tests for it has to go by the field.
    EXPECT_EQ(record.NumberField(fc::number_field::SignatureFlags), 0u);
    EXPECT_EQ(record.NumberField(fc::number_field::RepStatus), 255u);
    EXPECT_EQ(record.NumberField(fc::number_field::FileFormat), 0xFFFFFFFFu);
    EXPECT_EQ(record.NumberField(fc::number_field::Domain), 0xFFFFFFFFu);
    EXPECT_FALSE(record.FileFlag());
    EXPECT_TRUE(record.CategoryIds().empty());
    EXPECT_EQ(record, FileInfoRecord());
}

TEST(FileInfoRecordTest, DefaultDescriptionsOfEveryVersionGiveTheNotKnownRecord) {
    ExpectNotKnown(FileInfoRecord(), "record");
    ExpectNotKnown(FileInfoRecord(fc::FileInfo{}), "FileInfo");
    ExpectNotKnown(FileInfoRecord(fc::FileInfo2{}), "FileInfo2");
    ExpectNotKnown(FileInfoRecord(fc::FileInfo3{}), "FileInfo3");
    ExpectNotKnown(FileInfoRecord(fc::FileInfo4{}), "FileInfo4");
    ExpectNotKnown(FileInfoRecord(fc::FileInfo5{}), "FileInfo5");
}

// A host calling an older interface version passes the older structure: whatever a newer
// structure around it holds, the members the older one lacks stay "not known".
TEST(FileInfoRecordTest, AnOlderVersionSuppliesOnlyItsOwnMembers) {
    const fc::FileInfo5 full = DistinctDescription();

    // The cast selects the constructor for the older structure. The object behind the reference
    // still holds the newer values, so reading 255 and not the stored 2 for RepStatus shows that
    // they were left alone.
    const FileInfoRecord v1(static_cast<const fc::FileInfo&>(full));
    EXPECT_EQ(v1.StringField(fc::string_field::FilePath), u"path");
    EXPECT_TRUE(v1.FileFlag());
    EXPECT_EQ(v1.StringField(fc::string_field::CertificateIssuer), u"");
    EXPECT_EQ(v1.NumberField(fc::number_field::RepStatus), 255u);
    EXPECT_EQ(v1.NumberField(fc::number_field::FileFormat), 0xFFFFFFFFu);
    EXPECT_EQ(v1.NumberField(fc::number_field::Domain), 0xFFFFFFFFu);
    EXPECT_EQ(v1.NumberField(fc::number_field::SignatureFlags), 0u);

    const FileInfoRecord v2(static_cast<const fc::FileInfo2&>(full));
    // One member that is present and one that is absent mark where this version ends; the versions
    // below are pinned the same way.
    EXPECT_EQ(v2.StringField(fc::string_field::MarketCategory), u"market");
    EXPECT_EQ(v2.StringField(fc::string_field::CertificateSubject), u"");

    const FileInfoRecord v3(static_cast<const fc::FileInfo3&>(full));
    EXPECT_EQ(v3.StringField(fc::string_field::CertificateSubject), u"subject");
    EXPECT_EQ(v3.StringField(fc::string_field::FileMd5Hash), u"");
    EXPECT_EQ(v3.NumberField(fc::number_field::RepStatus), 255u);

    const FileInfoRecord v4(static_cast<const fc::FileInfo4&>(full));
    EXPECT_EQ(v4.NumberField(fc::number_field::SignatureFlags), 1u);
    EXPECT_EQ(v4.NumberField(fc::number_field::RepStatus), 2u);
    EXPECT_EQ(v4.NumberField(fc::number_field::FileFormat), 3u);
    EXPECT_TRUE(v4.CategoryIds().empty());
}

TEST(FileInfoRecordTest, TextsAreFoldedAndComponentsKept) {
    fc::FileInfo info;
    // Folding goes beyond lower case and can lengthen a text: the sharp s U+00DF becomes "ss", and
    // the Kelvin sign U+212A becomes a plain k.
    info.vendorName = u"Stra\u00DFe \u212A";
    info.fileVersion = {{10, 0, 0xFFFFFFFF, 7}, u"BETA", u"10.0 BETA"};
    info.filePath = std::u16string(u"C:\\A") + char16_t(0xD83D);
    const FileInfoRecord record(info);
    EXPECT_EQ(record.StringField(fc::string_field::VendorName), u"strasse k");
    EXPECT_EQ(record.VersionField(fc::version_field::FileVersion),
              (fc::VersionValue{{10, 0, 0xFFFFFFFF, 7}, u"beta", u"10.0 beta"}));
    EXPECT_EQ(record.StringField(fc::string_field::FilePath), u"c:\\a\uFFFD");
}

TEST(FileInfoRecordTest, AnyNonZeroFlagByteIsTrue) {
    fc::FileInfo info;
    // 0x80 has its lowest bit clear, so a test of that bit alone would read the flag as false.
    info.fileFlag = 0x80;
    EXPECT_TRUE(FileInfoRecord(info).FileFlag());
}

TEST(FileInfoRecordTest, EqualityFollowsFoldingAndIdOrder) {
    fc::FileInfo5 a = DistinctDescription();
    fc::FileInfo5 b = DistinctDescription();
    a.vendorName = u"Acme GmbH";
    b.vendorName = u"ACME gmbh";
    EXPECT_EQ(FileInfoRecord(a), FileInfoRecord(b));

    // The raw texts have four and five characters, yet both fold to "gross".
    a.productName = u"Gro\u00DF";
    b.productName = u"GROSS";
    EXPECT_EQ(FileInfoRecord(a), FileInfoRecord(b));

    b.categoryIds = {Id(2), Id(1)};
    EXPECT_NE(FileInfoRecord(a), FileInfoRecord(b)) << "category id order matters";
    // Undoing each change leaves the next comparison with a single real difference.
    b.categoryIds = a.categoryIds;

    // The tail and text stay the same, so equality has to look at the numbers too: component 3
    // goes from 4 to 5.
    b.fileVersion.components[3] = 5;
    EXPECT_NE(FileInfoRecord(a), FileInfoRecord(b));
    b.fileVersion = a.fileVersion;

    b.domain = 5;
    EXPECT_NE(FileInfoRecord(a), FileInfoRecord(b));
}

TEST(FileInfoRecordTest, RefusesFieldIdsWithoutAMember) {
    const FileInfoRecord record;
    try {
        (void)record.VersionField(3);
        // FAIL records the failure and returns without throwing, so the handler below does not see
        // it. An exception of another type would escape the handler and fail the test as well.
        FAIL() << "version field 3 accepted";
    } catch (const oqa::ResultCodeException& e) {
        EXPECT_EQ(e.Result(), oqa::eInvalidArgument);
        // The path and the line number are fixed values that the exception must carry, so moving
        // the throwing code must not change what it reports.
        EXPECT_STREQ(e.File(),
                     "component/application_control/source/file_categorizer/source/categorizer/"
                     "include/match_visitor");
        EXPECT_EQ(e.Line(), 574);
    }
    // 14 is the first id after the fourteen string fields, 0 to 13, and 0xFFFFFFFF is the largest
    // 32-bit value.
    for (const fc::FieldId id : {14u, 0xFFFFFFFFu}) {
        try {
            (void)record.StringField(id);
            FAIL() << "string field " << id << " accepted";
        } catch (const oqa::ResultCodeException& e) {
            EXPECT_EQ(e.Result(), oqa::eInvalidArgument);
        }
    }
}

}  // namespace
}  // namespace fc::testing
