/*
 * Checks File against a real file system: how it opens and creates files, which opens exclude each
 * other, which paths and kinds of file it refuses, and how its size changes. Every test works in
 * its own scratch directory or on paths that must be refused. Failures arrive as exceptions, and
 * ThrownResult turns them into codes, with sOk when nothing was thrown. A File holds its claim on
 * the path until it is closed or destroyed, so the scopes in these tests matter.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "oqa/result.h"
#include "support/scratch_directory.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the text is in
    // the file before a File opens it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PlatformFileTest, OpenForReadingAMissingFileIsFileNotFound) {
    ScratchDirectory dir;
    EXPECT_EQ(ThrownResult([&] { File::OpenForReading(dir.WidePath("missing")); }),
              oqa::eFileNotFound);
}

TEST(PlatformFileTest, OpenForWritingCreatesAndDoesNotTruncate) {
    ScratchDirectory dir;
    {
        // The block closes this File; were it still open, the second open below would fail with a
        // sharing violation.
        File created = File::OpenForWriting(dir.WidePath("cache"));
        EXPECT_EQ(created.Size(), 0u);
    }
    WriteText(dir.Path("cache"), "0123456789");
    File reopened = File::OpenForWriting(dir.WidePath("cache"));
    EXPECT_EQ(reopened.Size(), 10u);
}

// The cases share one directory and run in order: the first empties "existing" but leaves it there
// for the second to refuse, and "new" must not exist before its own case. The unknown disposition
// is tried on an existing file, so a missing one cannot be the cause.
TEST(PlatformFileTest, DispositionsFollowTheirMeaning) {
    ScratchDirectory dir;
    WriteText(dir.Path("existing"), "abc");
    const std::uint32_t readWrite = file_access::Read | file_access::Write;
    struct Case {
        const char* name;
        std::uint32_t disposition;
        const char* file;
        oqa::result_t expected;
        // Looked at only in the cases that expect sOk.
        std::uint64_t sizeAfter;
    } const cases[] = {
        {"create always truncates", file_disposition::CreateAlways, "existing", oqa::sOk, 0},
        {"create new refuses an existing file", file_disposition::CreateNew, "existing",
         oqa::eAlreadyExists, 0},
        {"create new creates", file_disposition::CreateNew, "new", oqa::sOk, 0},
        {"open existing refuses a missing file", file_disposition::OpenExisting, "none",
         oqa::eFileNotFound, 0},
        {"truncate existing refuses a missing file", file_disposition::TruncateExisting, "none2",
         oqa::eFileNotFound, 0},
        {"unknown disposition", 9, "existing", oqa::eInvalidArgument, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 99, so an open that throws before the size is read cannot pass for an
        // empty file.
        std::uint64_t size = 99;
        const oqa::result_t result = ThrownResult([&] {
            File file(dir.WidePath(c.file), readWrite, c.disposition, 0);
            size = file.Size();
        });
        EXPECT_EQ(result, c.expected);
        if (c.expected == oqa::sOk) {
            EXPECT_EQ(size, c.sizeAfter);
        }
    }
}

TEST(PlatformFileTest, WriterExcludesReadersAndReadersShare) {
    ScratchDirectory dir;
    const std::u16string path = dir.WidePath("cache");
    {
        // Both refusals happen within one process, so the exclusion works between File objects and
        // not just between processes.
        File writer = File::OpenForWriting(path);
        EXPECT_EQ(ThrownResult([&] { File::OpenForReading(path); }), oqa::eSharingViolation);
        EXPECT_EQ(ThrownResult([&] { File::OpenForWriting(path); }), oqa::eSharingViolation);
    }
    File firstReader = File::OpenForReading(path);
    File secondReader = File::OpenForReading(path);
    // One open reader is enough to keep a writer out, so both are closed before the last attempt.
    EXPECT_EQ(ThrownResult([&] { File::OpenForWriting(path); }), oqa::eSharingViolation);
    firstReader.Close();
    secondReader.Close();
    EXPECT_EQ(ThrownResult([&] { File::OpenForWriting(path); }), oqa::sOk);
}

TEST(PlatformFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    ScratchDirectory dir;
    // Opening a FIFO normally waits for the other end, so an open that blocks would hang this test
    // instead of failing it. The assertion stops the test if the FIFO was not made, as the path
    // would then be merely missing.
    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Root() / "directory");
    const std::u16string paths[] = {dir.WidePath("fifo"), dir.WidePath("directory"), u"/dev/null"};
    for (const std::u16string& path : paths) {
        EXPECT_EQ(ThrownResult([&] { File::OpenForReading(path); }), oqa::eAccessDenied);
    }
    // Opening a FIFO for writing must not wait for a reader either.
    EXPECT_EQ(ThrownResult([&] { File::OpenForWriting(dir.WidePath("fifo")); }),
              oqa::eAccessDenied);
}

TEST(PlatformFileTest, SizeReserveAndEndOfFile) {
    ScratchDirectory dir;
    File file = File::OpenForWriting(dir.WidePath("cache"));
    file.Reserve(0, 4096);
    EXPECT_EQ(file.Size(), 4096u);
    // The range ends at byte 100, below the size of 4096. Reserve only grows a file; the shrinking
    // to 10 is left to SetEndOfFile.
    file.Reserve(0, 100);  // inside the file: no change
    EXPECT_EQ(file.Size(), 4096u);
    file.SetEndOfFile(10);
    EXPECT_EQ(file.Size(), 10u);
    file.FlushBuffers();
}

TEST(PlatformFileTest, PathsWithEmbeddedNulOrLoneSurrogatesAreRefused) {
    // The length is given because the constructor would otherwise stop at the nul: six characters
    // of "/tmp/a", the nul and "b" make 8.
    const std::u16string withNul(u"/tmp/a\0b", 8);
    EXPECT_EQ(ThrownResult([&] { File::OpenForReading(withNul); }), oqa::eInvalidPathName);
    // A high surrogate followed by "x" is not valid UTF-16, and it is refused with another code
    // than the nul.
    EXPECT_EQ(ThrownResult([&] { File::OpenForReading(u"/tmp/\xD800x"); }), oqa::eInvalidArgument);
}

}  // namespace
}  // namespace fc::testing
