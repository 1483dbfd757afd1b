/*
 * Runs the directory-backed storage against real files: the fixture fills a scratch directory,
 * opens a storage on its "inside" subdirectory through the factory, and the tests open names in
 * that storage and check the result code or the bytes read. One file lies outside the
 * subdirectory, with links leading to it, to show that a name cannot reach it. The name check is
 * also tested alone, without touching files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/text.h"
#include "host/data_storage_factory.h"
#include "host/storage_name.h"
#include "oqa/data_storage.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

using oqa::storage::AccessMode;
using oqa::storage::SeekOrigin;

void WriteFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

class DataStorageTest : public ::testing::Test {
protected:
    // The directories must exist before the files, since an ofstream creates no missing parents
    // and would fail silently. A constructor cannot use ASSERT_ macros, which return from the
    // function, so the last step only EXPECTs.
    DataStorageTest() {
        std::filesystem::create_directories(m_root.Root() / "inside" / "sub");
        WriteFile(m_root.Root() / "secret.txt", "outside the storage");
        WriteFile(Inside("file.xml"), "0123456789");
        WriteFile(Inside("sub/nested.xml"), "nested");
        WriteFile(Inside("sub/\xc3\xa9t\xc3\xa9.xml"), "accented");
        // A relative link target is resolved from the directory that holds the link, so this one
        // climbs out of "inside" while "sub/nested.xml" stays within it.
        std::filesystem::create_symlink("../secret.txt", Inside("escape-relative"));
        std::filesystem::create_symlink(m_root.Root() / "secret.txt", Inside("escape-absolute"));
        std::filesystem::create_symlink("sub/nested.xml", Inside("link-inside"));
        EXPECT_EQ(CreateStorage(oqa::Utf8ToUtf16OrThrow(Inside("").string()), m_storage), oqa::sOk);
    }

    std::filesystem::path Inside(std::string_view name) const {
        return m_root.Root() / "inside" / name;
    }

    oqa::result_t CreateStorage(const std::u16string& directory,
                                oqa::Ptr<oqa::IDataStorage>& storage) {
        return m_factory->CreateDataStorage(directory.c_str(), storage.Ref());
    }

    oqa::result_t Open(const std::u16string& name, oqa::Ptr<oqa::IIO>& io) {
        return m_storage->Open(name.c_str(), AccessMode::ReadOnly, io.Ref());
    }

    // Reads from the current position until a successful read yields nothing. The small buffer
    // forces several rounds: ten bytes need at least three reads, plus the empty one that ends the
    // loop. Resetting got each round also ends it when a failing Read leaves got untouched.
    std::string ReadAll(oqa::IIO* io) {
        std::string text;
        char buffer[4];
        for (;;) {
            std::uint32_t got = 0;
            EXPECT_EQ(io->Read(buffer, sizeof buffer, &got), oqa::sOk);
            if (got == 0)
                return text;
            text.append(buffer, got);
        }
    }

    // Members are built in this order and destroyed in reverse, so the storage is released before
    // the scratch directory object goes.
    const ScratchDirectory m_root;
    const oqa::Ptr<fc::host::DataStorageFactory> m_factory =
        oqa::MakeObject<fc::host::DataStorageFactory>();
    oqa::Ptr<oqa::IDataStorage> m_storage;
};

TEST_F(DataStorageTest, ReadsSeeksAndReportsSize) {
    oqa::Ptr<oqa::IIO> io;
    ASSERT_EQ(Open(u"file.xml", io), oqa::sOk);
    std::uint64_t size = 0;
    ASSERT_EQ(io->GetSize(&size), oqa::sOk);
    EXPECT_EQ(size, 10u);

    char buffer[16] = {};
    std::uint32_t got = 0;
    ASSERT_EQ(io->Read(buffer, 4, &got), oqa::sOk);
    EXPECT_EQ(std::string(buffer, got), "0123");
    std::uint64_t position = 0;
    ASSERT_EQ(io->GetPos(&position), oqa::sOk);
    EXPECT_EQ(position, 4u);

    // Sixteen bytes are asked for and three remain, so a short read is a success; so is the next
    // one, which yields zero.
    ASSERT_EQ(io->Seek(SeekOrigin::Begin, 7, nullptr), oqa::sOk);
    ASSERT_EQ(io->Read(buffer, sizeof buffer, &got), oqa::sOk);
    EXPECT_EQ(std::string(buffer, got), "789");
    ASSERT_EQ(io->Read(buffer, sizeof buffer, &got), oqa::sOk);
    EXPECT_EQ(got, 0u) << "end of file";

    // Offsets are signed and relative to the origin: 10 - 2 = 8, then 8 - 8 = 0.
    ASSERT_EQ(io->Seek(SeekOrigin::End, -2, &position), oqa::sOk);
    EXPECT_EQ(position, 8u);
    ASSERT_EQ(io->Seek(SeekOrigin::Current, -8, &position), oqa::sOk);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(ReadAll(io.Get()), "0123456789");

    // Valid positions run from 0 to the size, 10, inclusive; one step beyond either end is
    // refused.
    EXPECT_EQ(io->Seek(SeekOrigin::Begin, -1, nullptr), oqa::eInvalidArgument);
    EXPECT_EQ(io->Seek(SeekOrigin::Begin, 11, nullptr), oqa::eInvalidArgument);
    EXPECT_EQ(io->Seek(SeekOrigin::Begin, 10, &position), oqa::sOk) << "the end itself";
    std::uint32_t written = 0;
    EXPECT_EQ(io->Write("x", 1, &written), oqa::eAccessDenied);
}

TEST_F(DataStorageTest, OpensNamesInsideTheDirectory) {
    const std::pair<std::u16string, std::string> opens[] = {
        {u"sub/nested.xml", "nested"},
        {u"./sub//nested.xml", "nested"},
        {u"sub/\u00e9t\u00e9.xml", "accented"},
        {u"link-inside", "nested"},
    };
    for (const auto& [name, content] : opens) {
        oqa::Ptr<oqa::IIO> io;
        ASSERT_EQ(Open(name, io), oqa::sOk) << oqa::Utf16ToUtf8Lossy(name);
        EXPECT_EQ(ReadAll(io.Get()), content);
    }
}

// Backslashes count as separators here, though Linux allows them in file names. The two link names
// look harmless as text, so refusing them depends on where they lead on disk. A refusal must also
// leave the out pointer empty.
TEST_F(DataStorageTest, RefusesNamesThatLeaveTheDirectory) {
    const std::u16string refused[] = {
        u"/etc/passwd",
        u"..",
        u"../secret.txt",
        u"sub/../../secret.txt",
        u"sub/..",
        u"..\\secret.txt",
        u"sub\\..\\..\\secret.txt",
        u"escape-relative",
        u"escape-absolute",
        // Stays inside, but a ".." component is refused wherever it stands.
        u"sub/../file.xml",
    };
    for (const std::u16string& name : refused) {
        oqa::Ptr<oqa::IIO> io;
        EXPECT_EQ(Open(name, io), oqa::eAccessDenied) << oqa::Utf16ToUtf8Lossy(name);
        EXPECT_FALSE(io);
    }
}

TEST(StorageName, ChecksEveryComponent) {
    struct Case {
        std::u16string_view name;
        oqa::result_t expected;
    };
    // Only a component that is exactly ".." is refused, so "..a", "b.." and "..." pass. The names
    // with an embedded zero give their length explicitly, because a view built from a bare pointer
    // would stop at the zero and hide it.
    const Case cases[] = {
        {u"file.xml", oqa::sOk},
        {u"a/b/c.xml", oqa::sOk},
        {u"..a/b..", oqa::sOk},
        {u"a/.../b", oqa::sOk},
        {u"", oqa::eInvalidArgument},
        {u"/abs", oqa::eAccessDenied},
        {u"a/..", oqa::eAccessDenied},
        {u"a/../b", oqa::eAccessDenied},
        {u"a\\..\\b", oqa::eAccessDenied},
        {std::u16string_view(u"a\0b", 3), oqa::eAccessDenied},
        {std::u16string_view(u"file.xml\0", 9), oqa::eAccessDenied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fc::host::CheckStorageName(c.name), c.expected) << oqa::Utf16ToUtf8Lossy(c.name);
}

TEST_F(DataStorageTest, ReportsMissingAndUnopenableFiles) {
    struct Case {
        const char16_t* name;
        oqa::result_t expected;
    };
    // The lone surrogate has no UTF-8 form and so can name no file, which earns it a code of its
    // own instead of "not found".
    const Case cases[] = {
        {u"missing.xml", oqa::eFileNotFound},
        {u"sub", oqa::eAccessDenied},  // a directory is not a file
        {u"", oqa::eInvalidArgument},
        {u"bad\xD800surrogate", oqa::eInvalidPathName},
    };
    for (const Case& c : cases) {
        oqa::Ptr<oqa::IIO> io;
        EXPECT_EQ(m_storage->Open(c.name, AccessMode::ReadOnly, io.Ref()), c.expected);
    }
    oqa::Ptr<oqa::IIO> io;
    EXPECT_EQ(m_storage->Open(u"file.xml", AccessMode::ReadWrite, io.Ref()), oqa::eNotSupported);
    EXPECT_EQ(m_storage->Open(nullptr, AccessMode::ReadOnly, io.Ref()), oqa::eInvalidArgument);
}

TEST_F(DataStorageTest, FactoryOpensDirectoriesOnly) {
    oqa::Ptr<oqa::IDataStorage> storage;
    EXPECT_EQ(CreateStorage(oqa::Utf8ToUtf16OrThrow((m_root.Root() / "nowhere").string()), storage),
              oqa::ePathNotFound);
    EXPECT_EQ(CreateStorage(oqa::Utf8ToUtf16OrThrow(Inside("file.xml").string()), storage),
              oqa::ePathNotFound);

    // An empty path is the current directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is restored before the ASSERT,
    // which could otherwise return early and leave later tests in the wrong place. The file is
    // opened only after the restore, so the storage must stay with the directory that was current
    // when it was created.
    std::filesystem::current_path(Inside("sub"));
    const oqa::result_t code = CreateStorage(u"", storage);
    std::filesystem::current_path(previous);
    ASSERT_EQ(code, oqa::sOk);
    oqa::Ptr<oqa::IIO> io;
    ASSERT_EQ(storage->Open(u"nested.xml", AccessMode::ReadOnly, io.Ref()), oqa::sOk);
    EXPECT_EQ(ReadAll(io.Get()), "nested");
}

}  // namespace
}  // namespace fc::testing
