// fcat on a full disk: a small tmpfs of the test's own, mounted in a private mount
// namespace (so nothing outside the test ever sees it, and it is gone when the namespace
// ends), holds the cache file or the state.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "cli/fcat_runner.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

constexpr int kMountRefused = 77;

TEST(CliFullDiskTest, CompileAndSavingTheStateFailCleanly) {
    ScratchDirectory scratch;
    const auto root = scratch.Root();
    const auto disk = root / "disk";
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(root / "out");
    // 64 KiB: less than one growth unit of a cache file, plenty for a state.
    WriteFile(root / "probe.sh", R"(set -u
fcat() { XDG_CACHE_HOME="$ROOT/home" "$FCAT" --package "$PACKAGE" "$@"; }
mount -t tmpfs -o size=64k fcat-full-disk "$DISK" 2>"$ROOT/out/mount" || exit )" +
                                     std::to_string(kMountRefused) + R"(
fcat --cache "$DISK/c.cache" --state "$ROOT/s" compile >/dev/null 2>"$ROOT/out/err1"
echo $? >"$ROOT/out/rc1"
fcat --cache "$ROOT/c.cache" --state "$DISK/s" compile >/dev/null 2>"$ROOT/out/err2"
echo $? >"$ROOT/out/rc2"
cp "$DISK/s" "$ROOT/out/state"
dd if=/dev/zero of="$DISK/fill" bs=4096 2>/dev/null
fcat --cache "$ROOT/c.cache" --state "$DISK/s" compile >/dev/null 2>"$ROOT/out/err3"
echo $? >"$ROOT/out/rc3"
cmp -s "$DISK/s" "$ROOT/out/state"; echo $? >"$ROOT/out/same"
ls -A "$DISK" >"$ROOT/out/files"
umount "$DISK"
)");
    const std::string command =
        "ROOT='" + root.string() + "' DISK='" + disk.string() + "' FCAT='" FCAT_CLI_PATH +
        "' PACKAGE='" + ExamplePackage().string() + "' unshare --mount --propagation private sh '" +
        (root / "probe.sh").string() + "' 2>'" + (root / "out/unshare").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kMountRefused || !std::filesystem::exists(root / "out/rc1")) {
        GTEST_SKIP() << "no private tmpfs here: " << ReadFile(root / "out/unshare")
                     << ReadFile(root / "out/mount");
    }
    const auto read = [&](const char* name) { return ReadFile(root / "out" / name); };

    // The cache file cannot grow: compiling fails with the storage's code, in words.
    EXPECT_EQ(read("rc1"), "2\n");
    EXPECT_NE(read("err1").find("0x80000062 (Out of space)"), std::string::npos) << read("err1");
    // A state written with room to spare, then one written onto the full disk: saving the
    // state is compile's job, so the second fails and says why, and the previous state
    // stands whole, with no temporary file beside it.
    EXPECT_EQ(read("rc2"), "0\n") << read("err2");
    EXPECT_EQ(read("rc3"), "2\n") << read("err3");
    EXPECT_NE(read("err3").find("cannot save the state"), std::string::npos) << read("err3");
    EXPECT_NE(read("err3").find("0x80000062 (Out of space)"), std::string::npos) << read("err3");
    EXPECT_EQ(read("same"), "0\n");
    // The cache file of the first run stays, at the size it had: it is written in place.
    EXPECT_EQ(read("files"), "c.cache\nfill\ns\ns.sources\n");
}

}  // namespace
}  // namespace fc::testing
