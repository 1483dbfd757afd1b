// The file-info provider on a scratch tree described by a fake package database: links,
// modified files and configuration files, and digests computed only on request.

#include "host/fileinfo/file_info_provider.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

using namespace fc::host;  // the code under test

namespace flags = signature_flags;

// Creates the parent directories first because an output stream does not. The temporary stream is
// closed at the end of its statement, so the content is in place before the next step.
void Write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

constexpr const char* kHelloMd5 = "b1946ac92492d2347c6235b4d2611184";  // "hello\n"

class FileInfoProviderTest : public ::testing::Test {
protected:
    // Must be declared before m_tree, whose initializer uses it.
    ScratchDirectory m_scratch;
    std::filesystem::path m_tree = m_scratch.Root() / "tree";

    // "tools" ships bin/tool-12 (with its checksum) and the link bin/tool -> tool-12, as
    // gcc ships gcc -> gcc-12; "conf" ships etc/app.conf, since edited.
    FileInfoProvider MakeProvider() {
        const auto root = m_scratch.Root() / "dpkg";
        const std::string tree = m_tree.string();
        Write(m_tree / "bin/tool-12", "hello\n");
        // Needs the bin directory, which the Write above has created. Link targets are relative to
        // the link's own directory, so alias leads to bin/tool and from there to bin/tool-12.
        std::filesystem::create_symlink("tool-12", m_tree / "bin/tool");
        std::filesystem::create_symlink("bin/tool", m_tree / "alias");  // owned by nobody
        Write(m_tree / "bin/changed", "edited\n");
        Write(m_tree / "etc/app.conf", "edited\n");
        // The link has a package of its own with version 1, so a lookup by the link's path rather
        // than its target's would show up as a wrong name and version.
        Write(root / "status",
              "Package: link-owner\nStatus: install ok installed\nVersion: 1\n\n"
              "Package: tools\nStatus: install ok installed\nVersion: 12.2\n\n"
              "Package: conf\nStatus: install ok installed\nVersion: 3\nConffiles:\n " +
                  tree + "/etc/app.conf " + kHelloMd5 + "\n");
        Write(root / "info/link-owner.list", tree + "/bin/tool\n");
        Write(root / "info/tools.list", tree + "/bin/tool-12\n" + tree + "/bin/changed\n");
        // Paths in md5sums have no leading slash, hence substr(1), while those in the .list files
        // keep it. Both files are recorded with the digest of "hello\n", which bin/changed does
        // not contain.
        Write(root / "info/tools.md5sums", std::string(kHelloMd5) + "  " + tree.substr(1) +
                                               "/bin/tool-12\n" + kHelloMd5 + "  " +
                                               tree.substr(1) + "/bin/changed\n");
        Write(root / "info/conf.list", tree + "/etc/app.conf\n");
        // The database is loaded last, once its files and the tree are complete.
        return FileInfoProvider(DpkgDatabase::Load(root));
    }
};

TEST_F(FileInfoProviderTest, ALinkIsDescribedByTheFileItLeadsToUnderItsOwnName) {
    const FileInfoProvider provider = MakeProvider();
    // One link is listed by another package and the other by none; both must give the target's
    // facts.
    for (const char* link : {"bin/tool", "alias"}) {
        SCOPED_TRACE(link);
        const FileFacts facts = provider.Describe(m_tree / link);
        EXPECT_EQ(facts.name, std::filesystem::path(link).filename().string());
        EXPECT_EQ(facts.path, (m_tree / link).string());
        EXPECT_EQ(facts.md5, kHelloMd5);
        EXPECT_EQ(facts.packageName, "tools");  // not the link's own package
        EXPECT_EQ(facts.productVersion, "12.2");
        EXPECT_EQ(facts.signatureFlags,
                  flags::PackageOwned | flags::ChecksumRecorded | flags::ChecksumMatches);
    }
}

TEST_F(FileInfoProviderTest, EditedFilesAndConfigurationFilesDoNotMatchTheirChecksums) {
    const FileInfoProvider provider = MakeProvider();
    // The two checksums come from different places: the one for bin/changed from md5sums, the one
    // for etc/app.conf from the Conffiles entry in the status file.
    for (const char* file : {"bin/changed", "etc/app.conf"}) {
        SCOPED_TRACE(file);
        // A mismatch appears as the missing ChecksumMatches bit; the file still counts as owned
        // and as having a recorded checksum.
        EXPECT_EQ(provider.Describe(m_tree / file).signatureFlags,
                  flags::PackageOwned | flags::ChecksumRecorded);
    }
}

TEST_F(FileInfoProviderTest, DigestsAreComputedOnlyWhenAskedFor) {
    const FileInfoProvider provider = MakeProvider();
    // The second switch asks for SHA-256 and the third for the checksum comparison. With
    // everything off, ownership and the existence of a checksum are still reported, since the
    // database alone answers those.
    const FileFacts none = provider.Describe(m_tree / "bin/tool-12", {false, false, false});
    EXPECT_EQ(none.md5, "");
    EXPECT_EQ(none.sha256, "");
    EXPECT_EQ(none.signatureFlags, flags::PackageOwned | flags::ChecksumRecorded);

    // The checksum state alone still compares the content, without reporting the digest.
    const FileFacts state = provider.Describe(m_tree / "bin/tool-12", {false, false, true});
    EXPECT_EQ(state.md5, "");
    EXPECT_EQ(state.signatureFlags,
              flags::PackageOwned | flags::ChecksumRecorded | flags::ChecksumMatches);

    const FileFacts sha = provider.Describe(m_tree / "bin/tool-12", {false, true, false});
    // This is the SHA-256 of "hello\n", the content MakeProvider writes.
    EXPECT_EQ(sha.sha256, "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
}

TEST_F(FileInfoProviderTest, DirectoriesAndMissingFilesAreErrorsThatNameThePath) {
    const FileInfoProvider provider = MakeProvider();
    for (const char* path : {"bin", "no-such-file"}) {
        try {
            provider.Describe(m_tree / path);
            // Reached when nothing was thrown. It records the failure without leaving the test, so
            // the other path is still tried.
            ADD_FAILURE() << path;
        } catch (const std::filesystem::filesystem_error& e) {
            // The error must carry the full path that was asked for, so that a caller can report
            // it.
            EXPECT_EQ(e.path1(), m_tree / path);
        }
    }
}

}  // namespace
}  // namespace fc::testing
