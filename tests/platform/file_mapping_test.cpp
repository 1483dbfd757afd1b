/*
 * Checks file mappings and their views on real files in a scratch directory, and the random GUID
 * maker beside them. A mapping test opens a File, creates a FileMapping over it with a protection
 * and a size, then maps a MappedView of some range with an access. Each step depends on the one
 * before, and a refusal at either of the last two arrives as an exception that ThrownResult turns
 * into a code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "framework/errors.h"
#include "oqa/result.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/guid.h"
#include "platform/mapped_view.h"
#include "platform/mapping_fault_guard.h"
#include "support/scratch_directory.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

// Asked at run time because the page size differs between machines, and mmap takes only offsets
// that are multiples of it.
const std::uint32_t kPage = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));

TEST(PlatformMappingTest, AWritableMappingExtendsTheFile) {
    ScratchDirectory dir;
    File file = File::OpenForWriting(dir.WidePath("cache"));
    FileMapping mapping;
    // The file is new and empty, so creating the mapping must grow it; with 4096-byte pages it
    // becomes 12288 bytes long.
    mapping.Create(file, page_protection::ReadWrite, 3 * kPage);
    EXPECT_EQ(file.Size(), 3u * kPage);
    EXPECT_EQ(mapping.Size(), 3u * kPage);

    MappedView view;
    view.Map(mapping, view_access::Write, kPage, 0);  // 0: to the mapping's end
    // Three pages less the one-page offset leave two.
    EXPECT_EQ(view.Size(), 2u * kPage);
    EXPECT_EQ(view.Offset(), kPage);
    CopyToMappedMemory(view.Base(), "abc", 3);
    view.Flush();
    view.Unmap();
    EXPECT_FALSE(view.IsMapped());
    EXPECT_EQ(view.Size(), 0u);
    EXPECT_EQ(view.Offset(), 0u);
}

TEST(PlatformMappingTest, ProtectionsAndAccesses) {
    ScratchDirectory dir;
    File writable = File::OpenForWriting(dir.WidePath("cache"));
    // The file gets its page beforehand, since a read-only mapping cannot grow it and those cases
    // would fail for the wrong reason.
    writable.SetEndOfFile(kPage);
    struct Case {
        const char* name;
        std::uint32_t protection;
        std::uint32_t access;
        oqa::result_t expected;
    } const cases[] = {
        {"read-only, read", page_protection::ReadOnly, view_access::Read, oqa::sOk},
        {"no access is read-only", page_protection::NoAccess, view_access::Read, oqa::sOk},
        {"read-only refuses write views", page_protection::ReadOnly, view_access::Write,
         oqa::eAccessDenied},
        {"read-write, write", page_protection::ReadWrite, view_access::Write, oqa::sOk},
        {"7 is read-write", 7, view_access::Write, oqa::sOk},
        {"write-copy, copy", page_protection::WriteCopy, view_access::Copy, oqa::sOk},
        {"unknown access means read", page_protection::ReadWrite, 77, oqa::sOk},
        {"executable protection", 4, view_access::Read, oqa::eNotSupported},
        {"executable access", page_protection::ReadOnly, 4, oqa::eNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creating and mapping run under one check, so the expected code may come from either
        // step. The file is writable in every case, which leaves protection and access as the only
        // grounds for a refusal.
        EXPECT_EQ(ThrownResult([&] {
                      FileMapping mapping;
                      mapping.Create(writable, c.protection, kPage);
                      MappedView view;
                      view.Map(mapping, c.access, 0, kPage);
                  }),
                  c.expected);
    }
}

TEST(PlatformMappingTest, AnUnknownProtectionIsReportedAndTakenAsReadOnly) {
    // The handler is a lambda without captures, so it can reach this variable only because it is
    // static. A static also keeps its value when the test is repeated in one process, hence the
    // separate reset.
    static oqa::result_t reported;
    reported = oqa::sOk;
    oqa::SetRecoverableErrorHandler(
        [](oqa::result_t code, const char*, const char*) { reported = code; });
    ScratchDirectory dir;
    File file = File::OpenForWriting(dir.WidePath("cache"));
    file.SetEndOfFile(kPage);
    FileMapping mapping;
    mapping.Create(file, 42, kPage);
    // Taken out before the checks, so that errors in later tests do not end up in this test's
    // variable.
    oqa::SetRecoverableErrorHandler(nullptr);
    EXPECT_EQ(reported, oqa::eInvalidArgument);
    EXPECT_FALSE(mapping.IsWritable());
}

TEST(PlatformMappingTest, AReadOnlyMappingCannotExtendTheFile) {
    ScratchDirectory dir;
    { File::OpenForWriting(dir.WidePath("cache")); }
    // The writer above is closed at once, because a file open for writing cannot be opened for
    // reading.
    File reader = File::OpenForReading(dir.WidePath("cache"));
    FileMapping mapping;
    // The file is empty, so a one-page mapping would have to grow it.
    EXPECT_EQ(ThrownResult([&] { mapping.Create(reader, page_protection::ReadOnly, kPage); }),
              oqa::eInvalidArgument);
    // Here the size asks for no growth; the refusal comes from wanting write access through a file
    // opened for reading.
    EXPECT_EQ(ThrownResult([&] { mapping.Create(reader, page_protection::ReadWrite, 0); }),
              oqa::eAccessDenied);
}

TEST(PlatformGuidTest, RandomVersionFourGuids) {
    const GuidBytes first = NewGuid();
    const GuidBytes second = NewGuid();
    EXPECT_NE(first, second);
    for (const GuidBytes& guid : {first, second}) {
        // A version 4 GUID has 4 in the high half of byte 6 and the bits 10 at the top of byte 8,
        // so byte 8 lies between 0x80 and 0xBF. The other bits are random and stay unchecked.
        EXPECT_EQ(guid[6] & 0xF0, 0x40);
        EXPECT_EQ(guid[8] & 0xC0, 0x80);
    }
}

}  // namespace
}  // namespace fc::testing
