/*
 * Tests a reader that presents several files of a data storage, plain or packed, as one continuous
 * byte stream, along with the extension check that sorts files into those two kinds. The fixture
 * writes three small files, MakeReader builds a reader over a list of names, and ReadAll drains it
 * in chunks of a chosen size. The last test swaps the storage for one whose files give two bytes
 * per read, to keep a short read apart from the end of a file.
 */
#include "package/multiple_files_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/exception.h"
#include "framework/text.h"
#include "package/file_type.h"
#include "support/host_object.h"
#include "support/test_host.h"

namespace fc::testing {
namespace {

using fc::storage::MultipleFilesReader;
using fc::storage::io_helpers::FileType;

TEST(GetFileType, KindFollowsTheLastExtensionIgnoringAsciiCase) {
    struct Case {
        const char16_t* name;
        oqa::result_t result;
        FileType type;
    };
    // A name without a dot is an invalid argument, while one with an unknown extension is an
    // unspecified error. The dot in "dir.v2\catalog" belongs to the directory but still counts:
    // the extension is then "v2\catalog", which is unknown rather than absent.
    const Case cases[] = {
        {u"catalog.xml", oqa::sOk, FileType::Xml},
        {u"catalog.XML", oqa::sOk, FileType::Xml},
        {u"catalog.Xms", oqa::sOk, FileType::Packed},
        {u"a.b.xms", oqa::sOk, FileType::Packed},
        {u"catalog.txt", oqa::eUnspecified, FileType::Unknown},
        {u"catalog.xmlx", oqa::eUnspecified, FileType::Unknown},
        {u"catalog", oqa::eInvalidArgument, FileType::Unknown},
        {u"dir.v2\\catalog", oqa::eUnspecified, FileType::Unknown},
        {u"catalog.\u0130ml", oqa::eUnspecified, FileType::Unknown},  // only ASCII folds
    };
    for (const Case& c : cases) {
        // Starts as Packed so that the Unknown rows prove the output is written on failure too.
        FileType type = FileType::Packed;
        EXPECT_EQ(fc::storage::io_helpers::GetFileType(c.name, type), c.result)
            << oqa::Utf16ToUtf8Lossy(c.name);
        EXPECT_EQ(type, c.type) << oqa::Utf16ToUtf8Lossy(c.name);
    }
}

class MultipleFilesReaderTest : public ::testing::Test {
protected:
    // Files of 3, 0 and 5 bytes; the middle one is packed, the last one too.
    void SetUp() override {
        // In the order a, b, c the stream is "abc12345": a.xml holds offsets 0 to 2, b.xms none,
        // and c.xms 3 to 7. The offsets in the tests below rest on these lengths.
        host.WriteFile("a.xml", "abc");
        host.WriteFile("b.xms", "");
        host.WriteFile("c.xms", "12345");
    }
    // The order of `names` is the order of the stream. The constructor throws when it can't
    // determine a file's size, so this call can throw as well.
    oqa::Ptr<MultipleFilesReader> MakeReader(std::vector<std::u16string> names) {
        return oqa::MakeObject<MultipleFilesReader>(host.Locator(), storage.Get(),
                                                    std::move(names));
    }
    // Reads until a call delivers no bytes; a short read alone doesn't end the loop. `chunk` must
    // be above zero, or the first read would look like the end.
    std::string ReadAll(fc::storage::IReader* reader, std::uint32_t chunk) {
        std::string text;
        for (;;) {
            std::string buffer(chunk, '\0');
            // Reset on each turn, so a failed read that leaves it untouched ends the loop instead
            // of repeating the last count.
            std::uint32_t bytesRead = 0;
            EXPECT_EQ(reader->Read(buffer.data(), chunk, &bytesRead), oqa::sOk);
            if (bytesRead == 0)
                return text;
            text.append(buffer, 0, bytesRead);
        }
    }

    // Must stay above `storage`, whose initializer calls it.
    TestHost host;
    oqa::Ptr<oqa::IDataStorage> storage = host.OpenStorage();
};

TEST_F(MultipleFilesReaderTest, SizesAreTheUnpackedSizes) {
    const auto reader = MakeReader({u"a.xml", u"b.xms", u"c.xms"});
    EXPECT_EQ(reader->Sizes(), (std::vector<std::uint64_t>{3, 0, 5}));
}

TEST_F(MultipleFilesReaderTest, OneReadCrossesEveryFileThenTheStreamEnds) {
    const auto reader = MakeReader({u"a.xml", u"b.xms", u"c.xms"});
    ASSERT_EQ(reader->Seek(0), oqa::sOk);
    char buffer[8] = {};
    std::uint32_t bytesRead = 0;
    ASSERT_EQ(reader->Read(buffer, 8, &bytesRead), oqa::sOk);
    EXPECT_EQ(bytesRead, 8u);
    EXPECT_EQ(std::string(buffer, 8), "abc12345");
    // A value the reader can't have left there by chance: the read at the end has to write 0
    // itself. The second read shows that the end is a lasting state and not an error.
    bytesRead = 99;
    EXPECT_EQ(reader->Read(buffer, 8, &bytesRead), oqa::sOk);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(reader->Read(buffer, 8, &bytesRead), oqa::sOk);
    EXPECT_EQ(bytesRead, 0u);
}

TEST_F(MultipleFilesReaderTest, SmallReadsGiveTheSameBytes) {
    // The file boundary lies at offset 3. A chunk of 2 straddles it with its second read, a chunk
    // of 3 ends exactly on it, and 100 asks for more than the whole stream.
    for (std::uint32_t chunk : {1u, 2u, 3u, 4u, 7u, 100u}) {
        const auto reader = MakeReader({u"a.xml", u"b.xms", u"c.xms"});
        EXPECT_EQ(ReadAll(reader.Get(), chunk), "abc12345") << chunk;
    }
}

TEST_F(MultipleFilesReaderTest, ReadWithoutSeekStartsAtTheFirstFile) {
    // With the empty file first, its zero bytes must not be taken for the end of the stream.
    const auto reader = MakeReader({u"b.xms", u"a.xml"});
    EXPECT_EQ(ReadAll(reader.Get(), 16), "abc");
}

TEST_F(MultipleFilesReaderTest, SeekLandsInTheFileHoldingTheOffset) {
    // One reader serves all three seeks. Each ReadAll runs it to the end, so the later seeks also
    // show that an ended stream can be repositioned.
    const auto reader = MakeReader({u"a.xml", u"b.xms", u"c.xms"});
    ASSERT_EQ(reader->Seek(3), oqa::sOk);  // skips the empty file: start of c.xms
    EXPECT_EQ(ReadAll(reader.Get(), 16), "12345");
    ASSERT_EQ(reader->Seek(1), oqa::sOk);  // backwards, into another file
    EXPECT_EQ(ReadAll(reader.Get(), 16), "bc12345");
    // Three bytes come before c.xms, so offset 6 is position 3 in it, leaving "45".
    ASSERT_EQ(reader->Seek(6), oqa::sOk);  // within the open file
    EXPECT_EQ(ReadAll(reader.Get(), 16), "45");
}

TEST_F(MultipleFilesReaderTest, SeekAtOrBeyondTheEndIsRefused) {
    const auto reader = MakeReader({u"a.xml", u"b.xms", u"c.xms"});
    // Valid offsets run from 0 to size - 1, here 0 to 7. A stream of size 0 therefore has no valid
    // offset, and even Seek(0) fails on it.
    EXPECT_EQ(reader->Seek(8), oqa::eUnspecified);
    EXPECT_TRUE(host.Traced().Contains(300, "Your offset 8 is out of stream size 8"));
    EXPECT_EQ(reader->Seek(100), oqa::eUnspecified);

    const auto empty = MakeReader({u"b.xms"});
    EXPECT_EQ(empty->Seek(0), oqa::eUnspecified);
    EXPECT_TRUE(host.Traced().Contains(300, "Your offset 0 is out of stream size 0"));
}

TEST_F(MultipleFilesReaderTest, ConstructionFailsOnTheFirstFileWithoutSize) {
    struct Case {
        std::vector<std::u16string> names;
        oqa::result_t result;
        const char* description;
    };
    // Files are taken in list order and the first failure is reported. Neither notes.txt nor
    // noextension is written by SetUp, yet they don't give eFileNotFound: the extension is judged
    // before the file is opened.
    const Case cases[] = {
        {{u"a.xml", u"missing.xml"}, oqa::eFileNotFound, "path = missing.xml"},
        {{u"a.xml", u"notes.txt", u"missing.xml"}, oqa::eUnspecified, "path = notes.txt"},
        {{u"noextension"}, oqa::eInvalidArgument, "path = noextension"},
    };
    for (const Case& c : cases) {
        try {
            MakeReader(c.names);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << c.description;
        } catch (const oqa::CheckResultFailedException& e) {
            EXPECT_EQ(e.Result(), c.result) << c.description;
            EXPECT_NE(e.Message().find(c.description), std::string::npos) << e.Message();
        }
    }
}

TEST_F(MultipleFilesReaderTest, AFileThatVanishedFailsTheReadWithATrace) {
    const auto reader = MakeReader({u"a.xml", u"c.xms"});
    // The sizes were taken at construction, but the content is opened again when it is read, so a
    // file removed in between fails the read.
    std::filesystem::remove(host.Path("c.xms").string());
    char buffer[16];
    std::uint32_t bytesRead = 0;
    EXPECT_EQ(reader->Read(buffer, 16, &bytesRead), oqa::eFileNotFound);
    // The trace quotes the checked expression as written in the reader, so renaming a variable in
    // that Open call means changing this text.
    EXPECT_TRUE(host.Traced().Contains(
        300,
        "(m_dataStorage->Open(filename.c_str(), ::storage::AccessMode::ReadOnly, "
        "squeezedFile.Ref())),(((oqa::sOk) == _result)) failed"));
    EXPECT_TRUE(host.Traced().Contains(300, "multiple_files_reader"));
    // A retry continues with the file that failed, never with bytes delivered before it.
    EXPECT_EQ(reader->Read(buffer, 16, &bytesRead), oqa::eFileNotFound);
    // Restored with the same content, so it still fits the size the reader recorded. The failed
    // call had already gone past a.xml, hence "12345" without "abc".
    host.WriteFile("c.xms", "12345");
    EXPECT_EQ(ReadAll(reader.Get(), 16), "12345");
}

// An IO object that hands out at most two bytes per Read, as a streaming host may.
class TricklingIO final : public HostObject<TricklingIO, oqa::IIO> {
public:
    explicit TricklingIO(std::string content) : m_content(std::move(content)) {}
    oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) noexcept override {
        // The smallest of the request, 2 and what is left: "first" comes as 2, 2 and 1 bytes, then
        // 0. The subtraction is unsigned, so m_position must not pass the content's size.
        const std::size_t n =
            std::min<std::size_t>({bytesToRead, 2, m_content.size() - m_position});
        std::memcpy(buffer, m_content.data() + m_position, n);
        m_position += n;
        *bytesRead = static_cast<std::uint32_t>(n);
        return oqa::sOk;
    }
    oqa::result_t Write(const void*, std::uint32_t, std::uint32_t*) noexcept override {
        return oqa::eNotSupported;
    }
    // The offset counts from the start whatever the origin, and the new position is not reported
    // back.
    oqa::result_t Seek(oqa::storage::SeekOrigin, std::int64_t offset,
                       std::uint64_t*) noexcept override {
        m_position = static_cast<std::size_t>(offset);
        return oqa::sOk;
    }
    oqa::result_t GetPos(std::uint64_t* position) noexcept override {
        *position = m_position;
        return oqa::sOk;
    }
    // The full length, which lets a reader see that a two-byte read has not finished the file.
    oqa::result_t GetSize(std::uint64_t* size) noexcept override {
        *size = m_content.size();
        return oqa::sOk;
    }

private:
    std::string m_content;
    std::size_t m_position = 0;
};

class TricklingStorage final : public HostObject<TricklingStorage, oqa::IDataStorage> {
public:
    // Each call makes a fresh object at position 0, and Detach hands its reference to the caller.
    // Names other than "1.xml" give "second".
    oqa::result_t Open(const char16_t* name, oqa::storage::AccessMode,
                       oqa::IIO** io) noexcept override {
        *io =
            MakeHostObject<TricklingIO>(std::u16string_view(name) == u"1.xml" ? "first" : "second")
                .Detach();
        return oqa::sOk;
    }
};

TEST_F(MultipleFilesReaderTest, AShortReadInsideAFileDoesNotSkipItsRest) {
    const auto trickling = MakeHostObject<TricklingStorage>();
    const auto reader = oqa::MakeObject<MultipleFilesReader>(
        host.Locator(), trickling.Get(), std::vector<std::u16string>{u"1.xml", u"2.xml"});
    // A reader that moved on after the first short read would give "fise".
    EXPECT_EQ(ReadAll(reader.Get(), 4), "firstsecond");
}

}  // namespace
}  // namespace fc::testing
