/*
 * Damages the cache file a categorizer writes and checks that restoring from it either fails or
 * gives the same answers as before. Compile has to run first: it builds a small package, returns
 * the saved state, leaves the cache file on disk and records the expected answers. The tests then
 * overwrite bytes of that file and call Restore, which loads the state into a new categorizer and
 * renders its answers as text to compare. The remaining tests use no categorizer and work directly
 * on the checksum stream and on sealing and verifying a file.
 */
#include "engine/cache/cache_integrity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "categorizer_fixture.h"
#include "engine/storage/memory_data.h"
#include "engine/storage/memory_mapped_storage.h"
#include "fc/category_id_text.h"
#include "platform/file.h"
#include "platform/memory_geometry.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

using detail::CacheIntegrity;
using detail::kCacheTrailerSize;

// A package small enough to flip every byte of, using every kind of node a rule can hold.
class CacheIntegrityTest : public CategorizerFixture {
protected:
    // Takes the factory method as a member pointer, so the helper fits methods that join two
    // operands; Specs() passes CreateOrExpression.
    oqa::Ptr<IExpression> Make(oqa::result_t (IExpressionFactory::*create)(IExpression*,
                                                                           IExpression*,
                                                                           IExpression**),
                               IExpression* left, IExpression* right) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ((m_expressions.Get()->*create)(left, right, e.Ref()), oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> Not(IExpression* child) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateNotExpression(child, e.Ref()), oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> In(FieldId field, std::vector<std::u16string> values) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateInListExpression(EnumHolder(field), values, e.Ref()),
                  oqa::sOk);
        return e;
    }
    // The lower parts are zero, so the bound for 12 is {12, 0, 0, 0}, just below the {12, 1, 0, 0}
    // that Files() gives its second file.
    oqa::Ptr<IExpression> VersionAtLeast(std::uint32_t major) const {
        oqa::Ptr<IExpression> e;
        const VersionValue value{{major, 0, 0, 0}, u"", u""};
        EXPECT_EQ(m_expressions->CreateVersionOperationExpression(
                      EnumHolder(OperationCode::GreaterOrEqual),
                      EnumHolder(version_field::FileVersion), value, e.Ref()),
                  oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> AnyOf(std::vector<oqa::Ptr<IExpression>> children) const {
        oqa::Ptr<IOrNExpression> e;
        EXPECT_EQ(m_expressions->CreateOrNExpression(children, e.Ref()), oqa::sOk);
        return oqa::Ptr<IExpression>(e.Get());
    }

    // Category 1 lists category 2 as a child and category 3 tests membership of it, so the stored
    // categories refer to one another. The Ptr temporaries behind the Get() calls live until the
    // return statement ends, so the operands outlast the factory calls that take them.
    std::vector<CategorySpec> Specs() const {
        return {
            {Id(1),
             {{5,
               And(FileNameIs(u"gcc-12").Get(), NumberIs(number_field::SignatureFlags, 1).Get())},
              {3, In(string_field::PackageName, {u"bash", u"coreutils"})}},
             {{9, FileNameIs(u"rm")}},
             {Id(2)},
             u"Tools"},
            {Id(2),
             {{7, Make(&IExpressionFactory::CreateOrExpression, VersionAtLeast(12).Get(),
                       Not(NumberIs(number_field::SignatureFlags, 1).Get()).Get())}},
             {},
             {},
             u"Unowned executables"},
            {Id(3),
             {{2, AnyOf({InCategory(Id(2)), FileNameIs(u"ssh"),
                         StringIs(string_field::FilePath, u"/usr/bin/ssh")})}},
             {},
             {},
             u"Network"},
        };
    }

    // Files that between them reach every rule, each way.
    std::vector<FileInfo5> Files() const {
        // The second file differs from the first name in case and adds a version. "rm" in
        // coreutils meets the package rule of category 1 and its exclusion too, while "bash" meets
        // the rule alone. A signatureFlags of 1 makes the Not() in category 2 false, so "ssh" and
        // "/usr/bin/ssh" test the name and path conditions of category 3 without help from that
        // branch.
        std::vector<FileInfo5> files(6);
        files[0].fileName = u"gcc-12";
        files[0].signatureFlags = 1;
        files[1].fileName = u"GCC-12";
        files[1].fileVersion = {{12, 1, 0, 0}, u"", u"12.1"};
        files[1].signatureFlags = 1;
        files[2].fileName = u"rm";
        files[2].packageName = u"coreutils";
        files[3].fileName = u"ssh";
        files[3].signatureFlags = 1;
        files[4].filePath = u"/usr/bin/ssh";
        files[4].signatureFlags = 1;
        files[5].packageName = u"bash";
        files[5].signatureFlags = 1;
        return files;
    }

    // Everything a host can learn from a categorizer: every category as stored, and the
    // ordered matches of every file.
    std::string Answers(IFileCategorizer5& categorizer) {
        std::string text;
        oqa::Ptr<oqa::IEnumerator> all;
        oqa::TryQuery<ICategorySource>(&categorizer)->GetCategories(all.Ref());
        while (all->MoveNext() == oqa::sOk) {
            oqa::Ptr<oqa::IObject> element;
            all->GetCurrent(element.Ref());
            const auto category = oqa::TryQuery<ICategory2>(element.Get());
            CategoryId id;
            std::u16string name, description;
            category->GetId(&id);
            category->GetName(&name);
            category->GetDescription(&description);
            oqa::Ptr<oqa::IEnumerator> children;
            category->GetChildren(children.Ref());
            text += FormatCategoryId(id) + oqa::Utf16ToUtf8Lossy(name) + "|" +
                    oqa::Utf16ToUtf8Lossy(description);
            for (const CategoryId& child : IdsOf(children.Get()))
                text += " child " + FormatCategoryId(child);
            text += "\n";
        }
        for (const FileInfo5& file : Files()) {
            oqa::Ptr<oqa::IEnumerator> matches;
            // The result code is part of the text, so a match that starts to fail counts as a
            // difference even if no ids come out. IdsOf accepts a null enumerator and gives an
            // empty list for it.
            text += "match " + std::to_string(categorizer.MatchCategories(file, matches.Ref()));
            for (const CategoryId& id : IdsOf(matches.Get()))
                text += " " + FormatCategoryId(id);
            text += "\n";
        }
        return text;
    }

    // Returns the state that Restore needs and leaves the matching cache file on disk. The answers
    // are taken from the categorizer that compiled the package, so a later comparison also checks
    // restoring against compiling.
    std::vector<std::uint8_t> Compile() {
        const auto categorizer = MakeCategorizer();
        EXPECT_EQ(categorizer->SetCategories(Categories(Specs()).Get()), oqa::sOk);
        std::vector<std::uint8_t> state;
        EXPECT_EQ(categorizer->SaveState(&state), oqa::sOk);
        m_intact = Answers(*categorizer);
        return state;
    }

    detail::CacheTrailer Trailer() const {
        const std::vector<std::uint8_t> file = CacheBytes();
        // The span covers the last kCacheTrailerSize bytes, so the file has to be at least that
        // long. If decoding fails, the expectation below records it and a default trailer is
        // returned instead of reading an empty optional.
        const auto trailer =
            detail::DecodeCacheTrailer(std::span<const std::uint8_t, kCacheTrailerSize>(
                file.end() - kCacheTrailerSize, kCacheTrailerSize));
        EXPECT_TRUE(trailer.has_value());
        return trailer.value_or(detail::CacheTrailer{});
    }

    // The result of restoring from the file as it stands, and the answers when restored.
    std::pair<oqa::result_t, std::string> Restore(const std::vector<std::uint8_t>& state) {
        const auto categorizer = MakeCategorizer();
        const oqa::result_t result = categorizer->RestoreState(state);
        return {result, OQA_FAILED(result) ? std::string() : Answers(*categorizer)};
    }

    std::string m_intact;
};

TEST_F(CacheIntegrityTest, EveryByteFlipIsRefusedOrAnswersAsTheIntactFile) {
    const std::vector<std::uint8_t> state = Compile();
    const std::vector<std::uint8_t> intact = CacheBytes();
    const std::uint32_t used = Trailer().length;
    ASSERT_GT(used, 200u);
    // The untouched file has to restore with the same answers first; otherwise the refusals
    // counted below would say nothing about the flips.
    ASSERT_EQ(Restore(state), std::make_pair(oqa::sOk, m_intact));

    // The written data, and the trailer at the end of the file.
    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offset < used; ++offset)
        offsets.push_back(offset);
    for (std::size_t offset = intact.size() - kCacheTrailerSize; offset < intact.size(); ++offset)
        offsets.push_back(offset);

    std::map<oqa::result_t, int> refusals;
    int same = 0;
    for (const std::size_t offset : offsets) {
        for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            // XOR with a nonzero mask cannot give the old byte back, so each pass is a real
            // change. The masks flip the lowest bit, the highest bit and the whole byte: 0x41
            // becomes 0x40, 0xC1 and 0xBE.
            PatchCache(offset, {static_cast<std::uint8_t>(intact[offset] ^ mask)});
            const auto [result, answers] = Restore(state);
            // Put back before the result is looked at, because the loop may continue early and the
            // next pass must start from an intact file.
            PatchCache(offset, {intact[offset]});
            if (OQA_FAILED(result)) {
                ++refusals[result];
                // Every change of the data itself is caught before it is decoded.
                if (offset < used && offset >= 24) {
                    // The first 24 bytes are exempt, since a flip there may be refused with
                    // another code, and so are flips in the trailer.
                    EXPECT_EQ(result, oqa::eBasesCorrupted) << "offset " << offset;
                }
                continue;
            }
            EXPECT_EQ(answers, m_intact) << "wrong answers after a flip at offset " << offset;
            // Only a flip of the trailer's magic leaves the file readable: it then counts
            // as a file without a trailer, whose data is intact.
            EXPECT_GE(offset, intact.size() - kCacheTrailerSize) << "accepted flip";
            EXPECT_LT(offset, intact.size() - kCacheTrailerSize + 4) << "accepted flip";
            ++same;
        }
    }
    // Four offsets with three masks each make 12 accepted flips. The equality demands that these
    // are in fact accepted, where the bounds above merely permit them.
    EXPECT_EQ(same, 4 * 3);
    EXPECT_GT(refusals[oqa::eBasesCorrupted], 0);
    EXPECT_GT(refusals[oqa::eInvalidArgument], 0);  // the header's own checks
}

TEST_F(CacheIntegrityTest, TrailerTable) {
    const std::vector<std::uint8_t> state = Compile();
    const std::vector<std::uint8_t> intact = CacheBytes();
    // Where the trailer starts, and so also the number of bytes that a trailer can cover.
    const std::size_t at = intact.size() - kCacheTrailerSize;
    const std::uint32_t used = Trailer().length;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> trailer;
        oqa::result_t result;
        const char* trace;  // level 300, or null
    };
    const auto encode = [](std::uint32_t length, std::uint64_t checksum) {
        const auto bytes = detail::EncodeCacheTrailer({length, checksum});
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    // Read before the loop below overwrites the trailer it comes from.
    const std::uint64_t checksum = Trailer().checksum;
    // The data stays untouched and just the trailer varies. A length of used - 1 fails because the
    // stored checksum was made over used bytes, and at + 1 reaches one byte into the trailer
    // itself.
    const Case cases[] = {
        {"no trailer: a file of another writer", std::vector<std::uint8_t>(16, 0), oqa::sOk,
         nullptr},
        {"intact", encode(used, checksum), oqa::sOk, nullptr},
        {"another checksum", encode(used, checksum ^ 1), oqa::eBasesCorrupted,
         "Cache file is corrupted: the data does not match its checksum"},
        {"covers one byte less", encode(used - 1, checksum), oqa::eBasesCorrupted,
         "Cache file is corrupted: the data does not match its checksum"},
        {"covers the trailer itself", encode(static_cast<std::uint32_t>(at + 1), checksum),
         oqa::eBasesCorrupted, "more than the file holds before it"},
    };
    // No row has to restore the file, because the next one replaces the same 16 bytes completely.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fstream io(m_cachePath, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(static_cast<std::streamoff>(at));
        io.write(reinterpret_cast<const char*>(c.trailer.data()), 16);
        // Closing flushes the stream's buffer, so that Restore finds the new trailer in the file.
        io.close();
        // Without this, a message left by an earlier row could satisfy the Contains check of a
        // later one.
        m_tracer->Clear();
        const auto [result, answers] = Restore(state);
        EXPECT_EQ(result, c.result);
        if (c.result == oqa::sOk) {
            EXPECT_EQ(answers, m_intact);
        }
        if (c.trace) {
            EXPECT_TRUE(m_tracer->Contains(300, c.trace));
        }
    }
}

// The trailer sits at the end of the file whatever the data's length: a file grows by a
// unit when its padding cannot hold it, and a file left longer by an earlier write keeps
// it at its own end.
// Pieces of any size, empty ones included, give the checksum of the whole.
TEST(CacheChecksumTest, PiecesGiveTheChecksumOfTheWhole) {
    std::vector<std::uint8_t> data(5000);
    // As 31 is odd, the pattern runs through all 256 byte values before it repeats; i = 9 gives
    // 286, stored as 30.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // Apart from 1 and 5000, the sizes do not divide the data evenly, so the last piece is
    // shorter: 1023 gives four full pieces and one of 908 bytes.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{24}, std::size_t{240},
                                    std::size_t{1023}, std::size_t{5000}}) {
        SCOPED_TRACE(piece);
        detail::CacheChecksumStream stream;
        // An empty piece ahead of the data must leave the result unchanged.
        stream.Add(data.data(), 0);
        for (std::size_t at = 0; at < data.size(); at += piece)
            stream.Add(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(stream.Checksum(), detail::CacheChecksum(data));
    }
    EXPECT_EQ(detail::CacheChecksumStream().Checksum(), detail::CacheChecksum({}));
}

TEST(CacheSealTest, TrailerFitsEveryDataLength) {
    const std::uint32_t page = storage::SystemPageSize();
    const storage::MemoryGeometry geometry{page, page};
    const std::uint32_t unit = storage::BaseUnit(geometry);
    ScratchDirectory directory;
    const std::u16string path = directory.WidePath("cache");

    // The trailer needs kCacheTrailerSize bytes after the data. At unit - kCacheTrailerSize the
    // sum is exactly one unit and the file stays at that size; one byte more makes unit + 1, so it
    // grows to two. The rows share their files and depend on their order: the last one expects two
    // units for 50 bytes because the row before it left the file that long.
    struct Case {
        const char* name;
        std::uint32_t length;
        std::uint64_t fileSize;
    } const cases[] = {
        {"nothing written", 0, unit},
        {"room to spare", 100, unit},
        {"exactly room", unit - kCacheTrailerSize, unit},
        {"one byte short", unit - kCacheTrailerSize + 1, 2ull * unit},
        {"a whole unit", unit, 2ull * unit},
        {"shorter than an earlier write", 50, 2ull * unit},
    };
    // The file as the seal leaves it; `inSteps` has the file grown first and the data put in
    // behind, as the writer does, which must give the same bytes.
    const auto write = [&](const std::u16string& file, const std::vector<std::uint8_t>& data,
                           bool inSteps) {
        // Local to the lambda, so the storage is destroyed before the caller reads the file back.
        storage::MemoryMappedStorage writable(
            std::make_shared<storage::File>(storage::File::OpenForWriting(file)), 0, false,
            geometry);
        const auto length = static_cast<std::uint32_t>(data.size());
        if (length == 0) {
            writable.GetPointer(0, 1);  // the file exists at its first unit
        } else if (!inSteps) {
            storage::MemoryData(writable).WriteBytes(data);
        } else {
            writable.GetPointer(0, length);
        }
        if (inSteps)
            writable.WriteBehind(0, data.data(), length);
        detail::SealCacheFile(writable, data);
        if (inSteps)
            writable.UnmapAndStartFlush();
        writable.Flush();
    };
    const auto read = [&](const char* name) {
        std::ifstream in(directory.Path(name), std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
    };
    const std::u16string inSteps = directory.WidePath("in-steps");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data(c.length);
        for (std::uint32_t i = 0; i < c.length; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7);
        // Both files go through the same sequence of rows, so they carry the same earlier length
        // into the last one.
        write(path, data, false);
        write(inSteps, data, true);
        const std::vector<std::uint8_t> file = read("cache");
        EXPECT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(detail::VerifyCacheFile(file, nullptr), CacheIntegrity::Verified);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin()));
        // Compares whole files, so the padding and the trailer have to agree as well as the data.
        EXPECT_EQ(read("in-steps"), file);
    }
}

}  // namespace
}  // namespace fc::testing
