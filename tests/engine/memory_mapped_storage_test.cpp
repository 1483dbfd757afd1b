/*
 * Exercises a file-backed storage that maps part of a file at a time, together with the cursors
 * that read and write through it. The tests follow a common path: a writing storage builds the
 * file "cache" in the fixture's directory, is flushed and closed, and a reading storage or a plain
 * stream then checks the result. Expected values are computed from the unit, the step in which
 * windows are mapped and a written file grows. The failure tests compare the result code carried
 * by the thrown error and, in several places, check that position or file size stayed put.
 */
#include "engine/storage/memory_mapped_storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/storage/memory_data.h"
#include "engine/storage/memory_reader.h"
#include "oqa/result.h"
#include "support/scratch_directory.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

constexpr std::uint32_t KiB = 1024;
// Queried at run time because page size differs between machines. Mapping offsets must be page
// multiples, so the small geometries injected below are built from this value rather than a fixed
// 4 KiB.
const std::uint32_t kPage = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));

// The expected values fit one rule: take the larger of page size and granularity, and quadruple it
// if the result does not exceed 1 MiB. So 64 KiB becomes 256 KiB and 256 KiB becomes 1 MiB, while
// 512 KiB would reach 2 MiB and is kept as it is.
TEST(StorageUnitTest, BaseUnitFromPageSizeAndGranularity) {
    struct Case {
        const char* name;
        MemoryGeometry geometry;
        std::uint32_t unit;
    } const cases[] = {
        {"4 KiB pages, 64 KiB granularity", {4 * KiB, 64 * KiB}, 256 * KiB},
        {"512 KiB granularity is used once", {4 * KiB, 512 * KiB}, 512 * KiB},
        {"256 KiB granularity quadruples to exactly 1 MiB", {4 * KiB, 256 * KiB}, 1024 * KiB},
        {"pages larger than the granularity", {64 * KiB, 4 * KiB}, 256 * KiB},
        {"4 KiB pages and granularity", {4 * KiB, 4 * KiB}, 16 * KiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BaseUnit(c.geometry), c.unit);
    }
    // The real geometry depends on the machine, so the expectation does too: pages up to 64 KiB
    // give 256 KiB, and 128 KiB pages would give 512 KiB.
    EXPECT_EQ(BaseUnit(SystemMemoryGeometry()), kPage <= 64 * KiB ? 256 * KiB : 4 * kPage);
}

class StorageTest : public ::testing::Test {
protected:
    // Opening for writing creates a missing file but keeps the contents of an existing one, which
    // the rewriting test relies on.
    std::shared_ptr<File> OpenWriter() {
        return std::make_shared<File>(File::OpenForWriting(m_dir.WidePath("cache")));
    }
    std::shared_ptr<File> OpenReader() {
        return std::make_shared<File>(File::OpenForReading(m_dir.WidePath("cache")));
    }
    std::uint64_t SizeOnDisk() { return std::filesystem::file_size(m_dir.Path("cache")); }
    // Fills the file with consecutive 32-bit numbers, so the word at byte offset p holds p / 4 and
    // a reader can predict any value. The length on disk is rounded up to whole units: 10 KiB of
    // data leaves a 256 KiB file. Tests that need an exact length call CutFile afterwards.
    void MakeFile(std::uint32_t size) {
        MemoryMappedStorage storage(OpenWriter(), 0, false);
        MemoryData cursor(storage);
        for (std::uint32_t i = 0; i < size / 4; ++i)
            cursor.WriteUInt32(i);
        storage.Flush();
    }
    // The file's bytes as they stand (mapped writes included).
    std::vector<std::uint8_t> FileBytes() {
        // A new stream on every call, so the bytes come from the file itself and not from the
        // storage's window or an earlier read.
        std::ifstream in(m_dir.Path("cache"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void CutFile(std::uint32_t size) { std::filesystem::resize_file(m_dir.Path("cache"), size); }

    // GoogleTest constructs a new fixture for each test, so tests do not share this directory
    // object even though they use the same file name.
    ScratchDirectory m_dir;
};

TEST_F(StorageTest, AWritableStorageGrowsTheFileOneUnitAtATime) {
    MemoryMappedStorage storage(OpenWriter(), 12345, false);
    EXPECT_EQ(storage.Unit(), 256 * KiB);  // the view size plays no part when writing
    MemoryData cursor(storage);
    cursor.WriteUInt32(0xFC1234FC);
    EXPECT_EQ(SizeOnDisk(), 256 * KiB);
    // The four bytes end at 256 KiB + 2, so two of them need a second unit. The window must then
    // cover both units for the value to be contiguous.
    cursor.SetPosition(256 * KiB - 2);
    cursor.WriteUInt32(7);  // straddles the end of the first unit
    EXPECT_EQ(SizeOnDisk(), 512 * KiB);
    EXPECT_EQ(storage.WindowOffset(), 0u);
    EXPECT_EQ(storage.WindowSize(), 512 * KiB);
    storage.Flush();
}

TEST_F(StorageTest, InjectedGeometryDrivesUnitsAndGrowth) {
    const MemoryGeometry small{kPage, kPage};  // unit: four pages
    const std::uint32_t unit = 4 * kPage;
    MemoryMappedStorage storage(OpenWriter(), 0, false, small);
    ASSERT_EQ(storage.Unit(), unit);
    MemoryData cursor(storage);
    std::vector<std::uint8_t> bytes(unit + 8, 0xAB);
    // The record ends at 1.5 units + 8 bytes, which rounds up to two units. With 4 KiB pages that
    // is 8192 + 16392 = 24584 bytes inside a 32768-byte window.
    cursor.SetPosition(unit / 2);
    cursor.WriteBytes(bytes);  // one record longer than a unit: grows by as many as needed
    EXPECT_EQ(storage.WindowOffset(), 0u);
    EXPECT_EQ(storage.WindowSize(), 2 * unit);
    EXPECT_EQ(SizeOnDisk(), 2 * unit);
    // Jumping ahead moves the window to the unit holding the position instead of stretching it
    // from zero. The file still grows to the end of that unit, six units in total, including the
    // skipped ones.
    cursor.SetPosition(5 * unit + 1);
    cursor.WriteUInt16(1);
    EXPECT_EQ(storage.WindowOffset(), 5 * unit);
    EXPECT_EQ(storage.WindowSize(), unit);
    EXPECT_EQ(SizeOnDisk(), 6 * unit);
}

TEST_F(StorageTest, RewritingALongerFileKeepsItsLength) {
    MakeFile(600 * KiB);
    const std::uint64_t before = SizeOnDisk();
    {
        MemoryMappedStorage storage(OpenWriter(), 0, false);
        MemoryData cursor(storage);
        cursor.WriteUInt32(1);
        storage.Flush();
    }
    EXPECT_GE(SizeOnDisk(), before);
    MemoryMappedStorage reader(OpenReader(), 0, true);
    // Offset 4 lies just behind the rewritten word and originally held 4 / 4 = 1, so reading 1
    // shows that opening for writing did not truncate.
    MemoryReader cursor(reader, 4);
    EXPECT_EQ(cursor.ReadUInt32(), 1u);  // the old contents behind the new ones
}

TEST_F(StorageTest, AReadOnlyStorageOverASmallFileUsesTheFileSizeAsUnit) {
    MakeFile(10 * KiB);
    // Without the cut the file would be a full 256 KiB unit and the small-file case would not
    // arise.
    CutFile(10 * KiB);
    MemoryMappedStorage storage(OpenReader(), 0, true);
    EXPECT_EQ(storage.Unit(), 10 * KiB);
    MemoryReader cursor(storage, 9 * KiB);
    EXPECT_EQ(cursor.ReadUInt32(), 9 * KiB / 4);
    EXPECT_EQ(storage.WindowOffset(), 0u);
    EXPECT_EQ(storage.WindowSize(), 10 * KiB);
}

TEST_F(StorageTest, AReadOnlyRequestAcrossAUnitMapsTwoUnitsClampedToTheEnd) {
    MakeFile(300 * KiB);
    CutFile(300 * KiB);
    MemoryMappedStorage storage(OpenReader(), 0, true);
    ASSERT_EQ(storage.Unit(), 256 * KiB);
    // The eight bytes run from 256 KiB - 4 to 256 KiB + 4 and touch two units. Two full units
    // would be 512 KiB, so the window stops at the 300 KiB file end.
    MemoryReader cursor(storage, 256 * KiB - 4);
    const MemoryRange range = cursor.TakeRange(8);
    EXPECT_EQ(range.Size(), 8u);
    EXPECT_EQ(storage.WindowOffset(), 0u);
    EXPECT_EQ(storage.WindowSize(), 300 * KiB);
}

TEST_F(StorageTest, ARequestInsideTheWindowReusesIt) {
    MakeFile(64 * KiB);
    MemoryMappedStorage storage(OpenReader(), 0, true);
    std::byte* first = storage.GetPointer(100, 4);
    const std::uint32_t windowSize = storage.WindowSize();
    // Both requests fall in one mapping, so their addresses differ by exactly the offset
    // difference, 5000 - 100. A remap could place the view elsewhere and would invalidate the
    // first pointer.
    EXPECT_EQ(storage.GetPointer(5000, 16), first + 4900);
    EXPECT_EQ(storage.WindowSize(), windowSize);
}

// Zero and one both give a single unit, and one byte over a unit gives two. The largest 32-bit
// request would overflow if rounded up in 32 bits; here it ends up limited to the 2 MiB file size.
TEST_F(StorageTest, ViewSizesRoundUpToUnits) {
    MakeFile(2 * 1024 * KiB);
    struct Case {
        std::uint32_t viewSize;
        std::uint32_t unit;
    } const cases[] = {{0, 256 * KiB},
                       {1, 256 * KiB},
                       {256 * KiB, 256 * KiB},
                       {256 * KiB + 1, 512 * KiB},
                       {0xFFFFFFFF, 2 * 1024 * KiB}};
    for (const Case& c : cases) {
        MemoryMappedStorage storage(OpenReader(), c.viewSize, true);
        EXPECT_EQ(storage.Unit(), c.unit) << c.viewSize;
    }
}

TEST_F(StorageTest, ReadsBeyondTheEndAreRefusedBeforeAnyCopy) {
    MakeFile(16);
    CutFile(16);
    MemoryMappedStorage storage(OpenReader(), 0, true);
    MemoryReader cursor(storage, 12);
    EXPECT_EQ(cursor.ReadUInt32(), 3u);
    EXPECT_EQ(ThrownResult([&] { cursor.ReadUInt32(); }), oqa::eOutOfRange);
    EXPECT_EQ(cursor.Position(), 16u);  // a failed read does not move
    // In 32-bit arithmetic 0xFFFFFFFE + 4 wraps to 2, which would look like a valid end. The range
    // check has to refuse this, and the even larger length below, without being fooled by the
    // wrap.
    cursor.SetPosition(0xFFFFFFFE);
    EXPECT_EQ(ThrownResult([&] { cursor.ReadUInt32(); }), oqa::eOutOfRange);
    EXPECT_EQ(ThrownResult([&] { cursor.TakeRange(0xFFFFFFFF); }), oqa::eOutOfRange);
    EXPECT_EQ(storage.FileSize(), 16u);  // read-only never grows
}

TEST_F(StorageTest, AnEmptyFileReadsNothing) {
    { OpenWriter(); }
    MemoryMappedStorage storage(OpenReader(), 0, true);
    MemoryReader cursor(storage);
    EXPECT_EQ(ThrownResult([&] { cursor.Read24Bytes(); }), oqa::eOutOfRange);
    // Zero characters need no bytes, so this succeeds even where nothing can be mapped.
    EXPECT_EQ(cursor.ReadWideString(0), u"");
}

TEST_F(StorageTest, ValuesRoundTripLittleEndianAcrossWindows) {
    const MemoryGeometry small{kPage, kPage};
    const std::uint32_t unit = 4 * kPage;
    std::array<std::uint8_t, 16> id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17);
    {
        MemoryMappedStorage storage(OpenWriter(), 0, false, small);
        // Starting three bytes before the boundary splits the first value: three bytes go in the
        // first unit and one in the second.
        MemoryData cursor(storage, unit - 3);
        cursor.WriteUInt32(0x04030201);
        cursor.WriteUInt16(0xBEEF);
        cursor.WriteBytes(id);
        cursor.WriteUInt32At(0, 0xCAFEF00D);
        // The three writes advance by 4 + 2 + 16 = 22 bytes. The write at offset 0 goes to a given
        // place and leaves the position alone.
        EXPECT_EQ(cursor.Position(), unit - 3 + 22);
        storage.Flush();
    }
    // A view size of 1 rounds up to one small unit, so reading the split value needs more than a
    // single-unit window.
    MemoryMappedStorage storage(OpenReader(), 1, true, small);
    MemoryReader cursor(storage, unit - 3);
    EXPECT_EQ(cursor.ReadUInt32(), 0x04030201u);
    EXPECT_EQ(cursor.ReadUInt16(), 0xBEEF);
    EXPECT_EQ(cursor.Read16Bytes(), id);
    cursor.SetPosition(0);
    EXPECT_EQ(cursor.ReadUInt32(), 0xCAFEF00Du);
    cursor.SetPosition(unit - 3);
    // Checks byte order directly: the low byte of the first value comes first, then 0xEF before
    // 0xBE at indexes 4 and 5, then the id.
    const auto raw = cursor.Read24Bytes();
    EXPECT_EQ(raw[0], 0x01);
    EXPECT_EQ(raw[4], 0xEF);
    EXPECT_EQ(raw[5], 0xBE);
    EXPECT_EQ(raw[6], id[0]);
}

TEST_F(StorageTest, AFileTruncatedWhileMappedFailsTheReadWithoutACrash) {
    MakeFile(512 * KiB);
    MemoryMappedStorage storage(OpenReader(), 512 * KiB, true);
    MemoryReader cursor(storage);
    EXPECT_EQ(cursor.ReadUInt32(), 0u);  // maps the whole file
    // The mapping stays in place, but touching its pages past the new end raises a bus error on
    // POSIX systems. The storage still works with the old size, so the range check passes and the
    // failure must surface from the copy as a result code.
    CutFile(0);
    cursor.SetPosition(300 * KiB);
    EXPECT_EQ(ThrownResult([&] { cursor.ReadUInt32(); }), oqa::eMemoryMappingFailed);
    EXPECT_EQ(ThrownResult([&] { cursor.ReadWideString(8); }), oqa::eMemoryMappingFailed);
    EXPECT_EQ(cursor.Position(), 300 * KiB);
}

// Runs of units at a time through views of their own: the bytes land where asked, across run
// and unit boundaries up to a file end that is not on one, and nothing around them moves.
// The runs reported cover the source in order, each already in the file when it is reported.
TEST_F(StorageTest, WriteBehindPutsTheBytesInWithoutGrowingTheFile) {
    const MemoryGeometry small{kPage, kPage};
    const std::uint32_t unit = 4 * kPage;
    MakeFile(20 * unit);
    CutFile(19 * unit + 100);
    MemoryMappedStorage storage(OpenWriter(), 0, false, small);
    MemoryData(storage).WriteUInt32(0xFC1234FC);  // a window standing before the call
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t size;
    } const cases[] = {
        {"inside one unit", 8, 100},
        {"across a run of units", 3 * unit + 5, 9 * unit},
        {"up to the end of the file", 11 * unit + 7, 8 * unit + 93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> before = FileBytes();
        std::vector<std::uint8_t> bytes(c.size);
        for (std::uint32_t i = 0; i < c.size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
        // State for the callback, handed over as an untyped context pointer because the lambda
        // captures nothing. covered counts the source bytes reported so far, and inFile turns
        // false for good at the first mismatch.
        struct Runs {
            decltype(this) test;
            const std::uint8_t* source;
            std::uint32_t offset;
            std::size_t covered = 0;
            bool inFile = true;
        } runs{this, bytes.data(), c.offset};
        storage.WriteBehind(
            c.offset, bytes.data(), c.size,
            [](void* context, const std::byte* run, std::size_t size) {
                auto& r = *static_cast<Runs*>(context);
                const auto* at = reinterpret_cast<const std::uint8_t*>(run);
                // Each run must begin where the previous one stopped; with the final total below,
                // this rules out gaps, overlaps and reordering.
                EXPECT_EQ(at, r.source + r.covered);
                const std::vector<std::uint8_t> file = r.test->FileBytes();
                // The run's distance from the start of the source, added to the target offset,
                // gives its place in the file.
                const std::size_t place = r.offset + (at - r.source);
                r.inFile = r.inFile && std::equal(at, at + size, file.begin() + place);
                r.covered += size;
            },
            &runs);
        EXPECT_EQ(runs.covered, c.size);
        EXPECT_TRUE(runs.inFile);
        storage.Flush();
        EXPECT_EQ(SizeOnDisk(), 19 * unit + 100);
        std::vector<std::uint8_t> expected = before;
        std::copy(bytes.begin(), bytes.end(), expected.begin() + c.offset);
        EXPECT_EQ(FileBytes(), expected);
    }
    const std::uint8_t byte = 1;
    // The offset equals the file size, so even one byte lies outside. Unlike the cursor writes,
    // this call refuses instead of growing the file.
    EXPECT_EQ(ThrownResult([&] { storage.WriteBehind(19 * unit + 100, &byte, 1); }),
              oqa::eOutOfRange);
    EXPECT_EQ(SizeOnDisk(), 19 * unit + 100);
    CutFile(unit);  // the file shrinks underneath: the copy fails, nothing crashes
    const std::vector<std::uint8_t> bytes(2 * unit, 0xAB);
    // The target was inside the file when the storage opened it but now lies beyond the single
    // remaining unit, so the error is a mapping failure and not out of range.
    EXPECT_EQ(ThrownResult([&] { storage.WriteBehind(3 * unit, bytes.data(), 2 * unit); }),
              oqa::eMemoryMappingFailed);
}

// Letting the cached pages go loses nothing: bytes written back and bytes still dirty in the
// window both read back, and the storage writes on afterwards.
TEST_F(StorageTest, DroppedPagesComeBackAsWritten) {
    const MemoryGeometry small{kPage, kPage};
    MakeFile(0);
    MemoryMappedStorage storage(OpenWriter(), 0, false, small);
    MemoryData cursor(storage);
    cursor.WriteUInt32(0x11223344);
    storage.Flush();
    cursor.WriteUInt32(0x55667788);  // dirty, not flushed
    storage.DropCachedPages(0, storage.Unit());
    // Dropping the pages also gives up the window, so the next write has to map again. The cursor
    // keeps its position and continues at byte 8.
    EXPECT_EQ(storage.WindowSize(), 0u);
    cursor.WriteUInt32(0x99AABBCC);
    storage.Flush();
    const std::vector<std::uint8_t> bytes = FileBytes();
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB,
                                         0xAA, 0x99}));
}

TEST_F(StorageTest, WritersNeedWritableFiles) {
    { OpenWriter(); }
    EXPECT_EQ(ThrownResult([&] { MemoryMappedStorage(OpenReader(), 0, false); }),
              oqa::eAccessDenied);
    EXPECT_EQ(ThrownResult([&] { MemoryMappedStorage(nullptr, 0, true); }), oqa::eInvalidHandle);
    // A granularity of page size + 1000, such as 5096, is neither a multiple of the page size nor
    // a power of two, and the constructor rejects it.
    const MemoryGeometry odd{kPage, kPage + 1000};
    EXPECT_EQ(ThrownResult([&] { MemoryMappedStorage(OpenReader(), 0, true, odd); }),
              oqa::eInvalidArgument);
}

}  // namespace
}  // namespace fc::testing
