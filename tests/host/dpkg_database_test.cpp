// The Debian package database as the file-info provider reads it, on a small fake
// database directory: diversions, configuration-file checksums, checksums kept per
// package, merged /usr and package states.

#include "host/fileinfo/dpkg_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

using namespace fc::host;  // the code under test

void Write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

constexpr const char* kStatus = R"(Package: common
Status: install ok installed
Version: 1:248
Architecture: all

Package: dev
Status: install ok installed
Source: devsrc (15.1-1)
Version: 15.1-1
Architecture: amd64

Package: conf
Status: install ok installed
Version: 2.0
Conffiles:
 /etc/conf/main.conf 0123456789abcdef0123456789abcdef
 /etc/conf/old.conf fedcba9876543210fedcba9876543210 obsolete
 /etc/conf/new.conf newconffile
Description: with configuration files
 /etc/conf/not-a-conffile 00000000000000000000000000000000

Package: gone
Status: deinstall ok config-files
Version: 1.0

Package: libm
Status: install ok installed
Version: 3
Architecture: amd64
Multi-Arch: same

Package: dirs
Status: install ok installed
Version: 1
)";

class DpkgDatabaseTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    std::filesystem::path m_root = m_scratch.Root() / "dpkg";

    void SetUp() override {
        Write(m_root / "status", kStatus);
        // common diverts the tool that dev ships; the administrator diverted one of conf's
        // files ("local" diversions name the package ":").
        Write(m_root / "diversions",
              "/usr/bin/tool\n/usr/bin/tool.dev\ncommon\n"
              "/etc/conf/local.conf\n/etc/conf/local.conf.orig\n:\n");
        Write(m_root / "info/common.list", "/usr\n/usr/bin\n/usr/bin/tool\n");
        Write(m_root / "info/common.md5sums", "11111111111111111111111111111111  usr/bin/tool\n");
        Write(m_root / "info/dev.list", "/usr\n/usr/bin\n/usr/bin/tool\n/bin/devtool\n");
        Write(m_root / "info/dev.md5sums",
              "22222222222222222222222222222222  usr/bin/tool\n"
              "33333333333333333333333333333333  bin/devtool\n");
        Write(m_root / "info/conf.list",
              "/etc/conf/main.conf\n/etc/conf/old.conf\n/etc/conf/new.conf\n"
              "/etc/conf/local.conf\n");
        Write(m_root / "info/gone.list", "/etc/gone.conf\n");
        Write(m_root / "info/libm:amd64.list", "/usr/lib/libm.so\n");
        Write(m_root / "info/libm:amd64.md5sums",
              "44444444444444444444444444444444  usr/lib/libm.so\n");
        // Listed first by a package without a checksum for it, then by one with.
        Write(m_root / "info/dirs.list", "/usr/lib/libm.so\n/usr/share/dirs\n");
    }
};

TEST_F(DpkgDatabaseTest, FindsOwnersAndChecksumsWhereFilesLieOnDisk) {
    const auto database = DpkgDatabase::Load(m_root);
    struct Case {
        const char* path;
        const char* owner;  // nullptr: no owner
        const char* md5;    // nullptr: no checksum recorded
    };
    const Case cases[] = {
        // The diverting package's own file stays; the diverted one moves.
        {"/usr/bin/tool", "common", "11111111111111111111111111111111"},
        {"/usr/bin/tool.dev", "dev", "22222222222222222222222222222222"},
        // Merged /usr: listed as /bin/devtool, found as /usr/bin/devtool.
        {"/usr/bin/devtool", "dev", "33333333333333333333333333333333"},
        {"/bin/devtool", "dev", "33333333333333333333333333333333"},
        // Configuration files: checksums from the status file's Conffiles.
        {"/etc/conf/main.conf", "conf", "0123456789abcdef0123456789abcdef"},
        {"/etc/conf/old.conf", "conf", "fedcba9876543210fedcba9876543210"},
        {"/etc/conf/new.conf", "conf", nullptr},
        {"/etc/conf/not-a-conffile", nullptr, nullptr},
        // A local diversion moves every package's file.
        {"/etc/conf/local.conf", nullptr, nullptr},
        {"/etc/conf/local.conf.orig", "conf", nullptr},
        // Only configuration files are left of a removed package: dpkg owns them no more.
        {"/etc/gone.conf", nullptr, nullptr},
        // The owner that recorded a checksum answers for a path two packages list.
        {"/usr/lib/libm.so", "libm", "44444444444444444444444444444444"},
        {"/usr/share/dirs", "dirs", nullptr},
        {"/usr/bin/other", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto owner = database->FindOwner(c.path);
        if (!c.owner) {
            EXPECT_FALSE(owner.has_value());
            continue;
        }
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->package->name, c.owner);
        if (c.md5)
            EXPECT_EQ(owner->recordedMd5, std::optional<std::string>(c.md5));
        else
            EXPECT_FALSE(owner->recordedMd5.has_value());
    }
}

TEST_F(DpkgDatabaseTest, PackagesKeepSourceAndVersionWithoutEpoch) {
    const auto database = DpkgDatabase::Load(m_root);
    EXPECT_EQ(database->PackageCount(), 5u);  // "gone" is not installed
    const auto common = database->FindOwner("/usr/bin/tool");
    ASSERT_TRUE(common.has_value());
    EXPECT_EQ(common->package->version, "248");
    EXPECT_EQ(common->package->source, "common");
    const auto dev = database->FindOwner("/usr/bin/tool.dev");
    ASSERT_TRUE(dev.has_value());
    EXPECT_EQ(dev->package->source, "devsrc");
    EXPECT_EQ(dev->package->version, "15.1-1");
}

TEST_F(DpkgDatabaseTest, RootComesFromDpkgAdmindirAndAMissingDatabaseOwnsNothing) {
    const char* saved = std::getenv("DPKG_ADMINDIR");
    const std::string previous = saved ? saved : "";
    ::setenv("DPKG_ADMINDIR", m_root.c_str(), 1);
    EXPECT_EQ(DpkgDatabase::DefaultRoot(), m_root);
    ::unsetenv("DPKG_ADMINDIR");
    EXPECT_EQ(DpkgDatabase::DefaultRoot(), "/var/lib/dpkg");
    if (saved)
        ::setenv("DPKG_ADMINDIR", previous.c_str(), 1);

    const auto empty = DpkgDatabase::Load(m_scratch.Root() / "no-such-dir");
    EXPECT_EQ(empty->PackageCount(), 0u);
    EXPECT_FALSE(empty->FindOwner("/usr/bin/tool").has_value());
}

}  // namespace
}  // namespace fc::testing
