/*
 * Checks the packed-file support: a zstd frame is unpacked on the fly behind the IIO interface,
 * and tools pack and unpack whole files. The fixture writes bytes into a scratch directory, opens
 * them through the data storage, and wraps the result with the packed-IO factory, so reads pass
 * through the same layers as in the host. Sound frames must give back the original bytes in
 * different chunk sizes and after seeks. Faulty ones must fail with a specific code, either when
 * the wrapper is created or while it is read.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "framework/exception.h"
#include "framework/text.h"
#include "host/data_storage_factory.h"
#include "host/packed_io_factory.h"
#include "host/unpacking_io.h"
#include "host/xms.h"
#include "oqa/data_storage.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using oqa::storage::SeekOrigin;

// Text with some incompressible stretches, longer than every internal buffer.
Bytes SampleContent(std::size_t size) {
    // The fixed seed makes the content the same on each run, so a failure can be repeated. About
    // one round in four adds up to 300 random bytes, the others add the text line; both inner
    // loops stop at size, so the result has exactly that length.
    std::mt19937 random(7);
    Bytes content;
    content.reserve(size);
    const std::string line = "<Category Id=\"12345678-9abc-def0-1234-56789abcdef0\" Name=\"x\"/>\n";
    while (content.size() < size) {
        if (random() % 4 == 0) {
            for (int i = 0; i < 300 && content.size() < size; ++i)
                content.push_back(static_cast<std::uint8_t>(random()));
        } else {
            for (char c : line) {
                if (content.size() == size)
                    break;
                content.push_back(static_cast<std::uint8_t>(c));
            }
        }
    }
    return content;
}

Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class PackedIOTest : public ::testing::Test {
protected:
    // EXPECT is used because the ASSERT macros contain a return statement, which a constructor
    // does not allow.
    PackedIOTest() {
        const auto factory = oqa::MakeObject<fc::host::DataStorageFactory>();
        const std::u16string root = oqa::Utf8ToUtf16OrThrow(m_directory.Root().string());
        EXPECT_EQ(factory->CreateDataStorage(root.c_str(), m_storage.Ref()), oqa::sOk);
    }

    void Write(std::string_view name, const Bytes& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete before it is opened for reading. An existing file is truncated,
        // which lets one name serve for several contents.
        std::ofstream(m_directory.Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // Opens `name` through the data storage and the packed-IO factory.
    oqa::result_t OpenUnpacked(std::string_view name, oqa::Ptr<oqa::IIO>& unpacked) const {
        // This local reference to the packed file is dropped on return, so the unpacking object
        // must hold one of its own for later reads to work.
        oqa::Ptr<oqa::IIO> packed;
        const std::u16string wide = oqa::Utf8ToUtf16OrThrow(name);
        const oqa::result_t code =
            m_storage->Open(wide.c_str(), oqa::storage::AccessMode::ReadOnly, packed.Ref());
        if (OQA_FAILED(code))
            return code;
        return m_factory->CreateUnsqueezedIoStrict(packed.Get(), unpacked.Ref());
    }

    // Reads to the end in chunks of `chunk` bytes; the first failure ends the reading.
    static oqa::result_t ReadAll(oqa::IIO* io, std::size_t chunk, Bytes& out) {
        // A successful read of zero bytes marks the end, and a short read is not taken for it.
        // After a failure, out keeps the bytes delivered before it.
        Bytes buffer(chunk);
        for (;;) {
            std::uint32_t got = 0;
            const oqa::result_t code =
                io->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got);
            if (OQA_FAILED(code))
                return code;
            if (got == 0)
                return oqa::sOk;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
    }

    // Members are destroyed in reverse order, so the factory and the storage are released before
    // the directory they work in goes away.
    const ScratchDirectory m_directory;
    oqa::Ptr<oqa::IDataStorage> m_storage;
    const oqa::Ptr<fc::host::PackedIOFactory> m_factory =
        oqa::MakeObject<fc::host::PackedIOFactory>();
};

TEST_F(PackedIOTest, RoundTripsInEveryChunkSize) {
    // The size is 307217 bytes, which none of the chunk sizes divides. With chunks of 7 the last
    // read returns 1 byte, with 4096 it returns 17, so the short final read is covered each time.
    const Bytes content = SampleContent(300 * 1024 + 17);
    Write("catalog.xms", fc::host::PackBytes(content));

    for (const std::size_t chunk :
         {std::size_t{1} << 17, std::size_t{4096}, std::size_t{1000}, std::size_t{7}}) {
        oqa::Ptr<oqa::IIO> io;
        ASSERT_EQ(OpenUnpacked("catalog.xms", io), oqa::sOk);
        std::uint64_t size = 0;
        ASSERT_EQ(io->GetSize(&size), oqa::sOk);
        EXPECT_EQ(size, content.size());
        Bytes read;
        ASSERT_EQ(ReadAll(io.Get(), chunk, read), oqa::sOk) << "chunk " << chunk;
        EXPECT_TRUE(read == content) << "chunk " << chunk;
        std::uint64_t position = 0;
        ASSERT_EQ(io->GetPos(&position), oqa::sOk);
        EXPECT_EQ(position, content.size());
    }
}

TEST_F(PackedIOTest, SeeksBackwardsAndForwards) {
    const Bytes content = SampleContent(200 * 1024);
    Write("catalog.xms", fc::host::PackBytes(content));
    oqa::Ptr<oqa::IIO> io;
    ASSERT_EQ(OpenUnpacked("catalog.xms", io), oqa::sOk);

    // Each read moves on by 100 bytes, so the second 10 is a step back from 110. The values 65535,
    // 65536 and 131072 lie at multiples of 64 KiB, where an error of one at a buffer edge would
    // show.
    const std::uint64_t targets[] = {150000, 10, 10, 199990, 0, 65536, 65535, 131072, 5};
    for (const std::uint64_t target : targets) {
        std::uint64_t position = 0;
        ASSERT_EQ(io->Seek(SeekOrigin::Begin, static_cast<std::int64_t>(target), &position),
                  oqa::sOk);
        EXPECT_EQ(position, target);
        std::uint8_t buffer[100];
        std::uint32_t got = 0;
        ASSERT_EQ(io->Read(buffer, sizeof buffer, &got), oqa::sOk) << "at " << target;
        // The content has 204800 bytes and the furthest target is 199990, so these targets all
        // give 100; the minimum keeps the check right if one closer to the end is added.
        const auto expected =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(100, content.size() - target));
        ASSERT_EQ(got, expected);
        EXPECT_TRUE(
            std::equal(buffer, buffer + got, content.begin() + static_cast<std::ptrdiff_t>(target)))
            << "at " << target;
    }
    std::uint64_t position = 0;
    EXPECT_EQ(io->Seek(SeekOrigin::End, 0, &position), oqa::sOk);
    EXPECT_EQ(position, content.size());
    // The refused seek must leave the position at the end, because the relative step that follows
    // is expected to land on 204799.
    EXPECT_EQ(io->Seek(SeekOrigin::End, 1, nullptr), oqa::eInvalidArgument);
    EXPECT_EQ(io->Seek(SeekOrigin::Current, -1, &position), oqa::sOk);
    EXPECT_EQ(position, content.size() - 1);
}

TEST_F(PackedIOTest, EmptyContentAndTheOwnReferenceToThePackedFile) {
    Write("empty.xms", fc::host::PackBytes({}));
    oqa::Ptr<oqa::IIO> io;
    ASSERT_EQ(OpenUnpacked("empty.xms", io), oqa::sOk);
    // Starts at 1 so that the 0 checked below must have been written by GetSize.
    std::uint64_t size = 1;
    ASSERT_EQ(io->GetSize(&size), oqa::sOk);
    EXPECT_EQ(size, 0u);
    Bytes read;
    EXPECT_EQ(ReadAll(io.Get(), 16, read), oqa::sOk);
    EXPECT_TRUE(read.empty());
}

// A frame of `content` whose header does not record the content size.
Bytes PackWithoutContentSize(const Bytes& content) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // ZSTD_compress2 knows the whole input and would put its size in the header by default, so
    // this has to be switched off explicitly.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    // The bound covers the worst case, so one call is enough; the buffer is cut to the real length
    // afterwards.
    Bytes packed(ZSTD_compressBound(content.size()));
    const std::size_t size =
        ZSTD_compress2(context, packed.data(), packed.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    packed.resize(size);
    return packed;
}

// A frame that declares a 1 GiB window.
Bytes PackWithHugeWindow() {
    // The content of 3 MiB must be larger than the window of 1 MiB set below. If it fitted into
    // the window, zstd could write a single-segment frame, which has no window byte to change.
    const Bytes content = SampleContent(3 << 20);
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 20);
    Bytes packed(ZSTD_compressBound(content.size()));
    const std::size_t size =
        ZSTD_compress2(context, packed.data(), packed.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    packed.resize(size);
    // The window descriptor follows the frame header descriptor of a multi-segment frame;
    // its exponent (high five bits) gives the window log minus 10.
    EXPECT_EQ(packed[4] & 0x20, 0) << "expected a window descriptor";
    // 20 << 3 is 160, which means exponent 20 and mantissa 0. The window log is then 20 + 10 = 30,
    // so the header asks for 2^30 bytes while the compressed blocks stay as they were.
    packed[5] = static_cast<std::uint8_t>(20 << 3);
    return packed;
}

TEST_F(PackedIOTest, FaultyFramesFailClearly) {
    const Bytes content = SampleContent(100 * 1024);
    const Bytes valid = fc::host::PackBytes(content);
    const std::string xml = "<Index/>";

    // Exactly one of the two codes is nonzero in each case, and it tells at which stage the fault
    // must come to light.
    struct Case {
        const char* name;
        Bytes bytes;
        oqa::result_t atCreate;  // 0: creating succeeds and reading fails with atRead
        oqa::result_t atRead;
    };
    Bytes flipped = valid;
    // Damages the middle of the compressed data and leaves the header readable, so creating still
    // succeeds.
    flipped[valid.size() / 2] ^= 0x40;
    Bytes checksumFlipped = valid;
    // The frame ends with its 4-byte content checksum, so changing the last byte leaves the data
    // itself intact. Only a comparison of the checksums can notice it.
    checksumFlipped.back() ^= 1;
    Bytes trailing = valid;
    trailing.push_back('x');
    Bytes twoFrames = valid;
    // Both frames are valid by themselves. The case fixes the rule that a file holds one frame and
    // that whatever follows it counts as corruption.
    const Bytes second = fc::host::PackBytes(content);
    twoFrames.insert(twoFrames.end(), second.begin(), second.end());
    // A complete skippable frame. It is legal zstd but carries no packed content, so it is refused
    // as not packed.
    const Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 'd', 'a', 't', 'a'};

    const Case cases[] = {
        {"plain XML", Bytes(xml.begin(), xml.end()), fc::host::kXmsNotPacked, 0},
        {"empty file", {}, fc::host::kXmsNotPacked, 0},
        {"skippable frame", skippable, fc::host::kXmsNotPacked, 0},
        {"no content size", PackWithoutContentSize(content), fc::host::kXmsNoContentSize, 0},
        {"header cut short", Bytes(valid.begin(), valid.begin() + 5), fc::host::kXmsCorrupted, 0},
        {"body cut short", Bytes(valid.begin(), valid.end() - 10), 0, fc::host::kXmsCorrupted},
        {"checksum missing", Bytes(valid.begin(), valid.end() - 4), 0, fc::host::kXmsCorrupted},
        {"flipped byte", flipped, 0, fc::host::kXmsCorrupted},
        {"flipped checksum", checksumFlipped, 0, fc::host::kXmsCorrupted},
        {"trailing garbage", trailing, 0, fc::host::kXmsCorrupted},
        {"two frames", twoFrames, 0, fc::host::kXmsCorrupted},
        {"huge window", PackWithHugeWindow(), 0, fc::host::kXmsTooDemanding},
    };
    for (const Case& c : cases) {
        Write("faulty.xms", c.bytes);
        oqa::Ptr<oqa::IIO> io;
        const oqa::result_t created = OpenUnpacked("faulty.xms", io);
        // The out pointer must stay empty when creating fails, and there is then nothing to read.
        if (c.atCreate != 0) {
            EXPECT_EQ(created, c.atCreate) << c.name;
            EXPECT_FALSE(io) << c.name;
            continue;
        }
        ASSERT_EQ(created, oqa::sOk) << c.name;
        Bytes read;
        EXPECT_EQ(ReadAll(io.Get(), 4096, read), c.atRead) << c.name;
        std::uint8_t byte = 0;
        std::uint32_t got = 0;
        // A failed stream must not recover: a further read, even of a single byte, has to report
        // the same code as the first failure.
        EXPECT_EQ(io->Read(&byte, 1, &got), c.atRead) << c.name << ": the failure stays";
    }
}

TEST_F(PackedIOTest, PackAndUnpackFilesRoundTrip) {
    const Bytes content = SampleContent(250 * 1024);
    Write("catalog.xml", content);
    const std::filesystem::path plain = m_directory.Path("catalog.xml");
    const std::filesystem::path packed = m_directory.Path("catalog.xms");
    const std::filesystem::path unpacked = m_directory.Path("again.xml");

    fc::host::PackFile(plain, packed);
    // 18 bytes is the largest zstd frame header, so this prefix is enough to find the recorded
    // size. The temporary vector lives until the end of the statement, which keeps the pointer
    // valid during the call.
    EXPECT_EQ(ZSTD_getFrameContentSize(ReadFileBytes(packed).data(), 18), content.size());
    fc::host::UnpackFile(packed, unpacked);
    EXPECT_TRUE(ReadFileBytes(unpacked) == content);

    // The module reads what the packer writes.
    oqa::Ptr<oqa::IIO> io;
    ASSERT_EQ(OpenUnpacked("catalog.xms", io), oqa::sOk);
    Bytes read;
    ASSERT_EQ(ReadAll(io.Get(), 65536, read), oqa::sOk);
    EXPECT_TRUE(read == content);

    // Packing and unpacking an empty file.
    Write("empty.xml", {});
    fc::host::PackFile(m_directory.Path("empty.xml"), m_directory.Path("empty.xms"));
    fc::host::UnpackFile(m_directory.Path("empty.xms"), m_directory.Path("empty.out"));
    EXPECT_TRUE(ReadFileBytes(m_directory.Path("empty.out")).empty());
}

// The code and message of what `call` throws.
template <class Call>
std::pair<oqa::result_t, std::string> Thrown(Call&& call) {
    // Without an exception the result is sOk and an empty message. An exception that carries no
    // code also gives sOk, but with its message; other exception types pass through to the test
    // framework.
    try {
        call();
    } catch (const oqa::ResultCodeException& e) {
        return {e.Result().value_or(oqa::sOk), e.what()};
    }
    return {oqa::sOk, ""};
}

TEST_F(PackedIOTest, ToolsNameTheFileThatFailedAndLeaveNoOutput) {
    Bytes corrupted = fc::host::PackBytes(SampleContent(50 * 1024));
    // The frame itself stays whole and only an extra byte follows it, so the content can be
    // unpacked before the fault is certain. The checks below require that no partial output
    // remains.
    corrupted.push_back(0);
    Write("corrupted.xms", corrupted);
    const std::filesystem::path output = m_directory.Path("out.xml");

    auto [code, message] =
        Thrown([&] { fc::host::UnpackFile(m_directory.Path("corrupted.xms"), output); });
    EXPECT_EQ(code, fc::host::kXmsCorrupted);
    EXPECT_NE(message.find("corrupted.xms"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(output));
    // The one entry left must be corrupted.xms, so a temporary file under whatever name would be
    // counted and fail the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_directory.Root()), {}), 1)
        << "no temporary file left behind";

    // The names bound above are reused here: std::tie assigns the new pair to them.
    std::tie(code, message) =
        Thrown([&] { fc::host::PackFile(m_directory.Path("missing.xml"), output); });
    EXPECT_EQ(code, oqa::eFileNotFound);
    EXPECT_NE(message.find("missing.xml"), std::string::npos) << message;

    std::tie(code, message) = Thrown([&] {
        // The source exists, so it is the destination in a missing directory that fails, and the
        // message has to name that path. The exact code is left open.
        fc::host::PackFile(m_directory.Path("corrupted.xms"),
                           m_directory.Path("no/such/dir/x.xms"));
    });
    EXPECT_TRUE(OQA_FAILED(code));
    EXPECT_NE(message.find("no/such/dir/x.xms"), std::string::npos) << message;

    std::tie(code, message) = Thrown([&] { fc::host::PackBytes({}, 22); });
    EXPECT_EQ(code, oqa::eInvalidArgument);
}

}  // namespace
}  // namespace fc::testing
