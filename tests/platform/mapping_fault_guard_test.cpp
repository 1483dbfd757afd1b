#include "platform/mapping_fault_guard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "oqa/result.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/mapped_view.h"
#include "support/scratch_directory.h"
#include "support/thrown_result.h"

namespace fc::testing {
namespace {

using namespace fc::storage;  // the code under test

// A two-page file mapped writable, then cut to nothing: every page of the view faults.
struct TruncatedMapping {
    ScratchDirectory dir;
    File file = File::OpenForWriting(dir.WidePath("mapped"));
    FileMapping mapping;
    MappedView view;

    TruncatedMapping() {
        const std::uint32_t size = 2 * static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
        mapping.Create(file, page_protection::ReadWrite, size);
        view.Map(mapping, view_access::Write, 0, size);
        std::memset(view.Base(), 0x5A, view.Size());
        file.SetEndOfFile(0);
        // The open file and its mapping outlive their names: nothing stays behind even when
        // a death test's child dies on the fault, without running destructors.
        std::filesystem::remove_all(dir.Path(""));
    }
};

TEST(PlatformFaultGuardTest, CopiesOfATruncatedViewFailWithMemoryMappingFailed) {
    TruncatedMapping mapped;
    char buffer[16] = {};
    EXPECT_EQ(ThrownResult([&] { CopyFromMappedMemory(buffer, mapped.view.Base(), 16); }),
              oqa::eMemoryMappingFailed);
    EXPECT_EQ(ThrownResult([&] { CopyToMappedMemory(mapped.view.Base() + 100, buffer, 16); }),
              oqa::eMemoryMappingFailed);
    // The thread goes on normally, and the next fault is caught again.
    EXPECT_EQ(ThrownResult([&] { CopyFromMappedMemory(buffer, mapped.view.Base(), 1); }),
              oqa::eMemoryMappingFailed);
}

TEST(PlatformFaultGuardTest, OrdinaryCopiesPass) {
    const char source[] = "mapped bytes";
    char target[sizeof source] = {};
    CopyFromMappedMemory(target, source, sizeof source);
    EXPECT_STREQ(target, source);
    CopyToMappedMemory(target, "x", 0);  // nothing to copy
}

TEST(PlatformFaultGuardTest, FaultsAreCaughtOnEveryThread) {
    TruncatedMapping mapped;
    std::vector<oqa::result_t> results(4, oqa::sOk);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            char buffer[8];
            results[i] = ThrownResult([&] { CopyFromMappedMemory(buffer, mapped.view.Base(), 8); });
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const oqa::result_t result : results)
        EXPECT_EQ(result, oqa::eMemoryMappingFailed);
}

void ExitOnBusError(int) {
    ::_exit(42);
}

// Touches a truncated mapping without a guard.
void UnguardedFault() {
    TruncatedMapping mapped;
    char buffer[8];
    EXPECT_ANY_THROW(CopyFromMappedMemory(buffer, mapped.view.Base(), 8));  // installs ours
    volatile char c = *reinterpret_cast<volatile char*>(mapped.view.Base());
    (void)c;
}

TEST(PlatformFaultGuardDeathTest, AFaultOutsideAGuardGoesToThePreviousHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, ExitOnBusError);
            UnguardedFault();
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(PlatformFaultGuardDeathTest, AFaultOutsideAGuardKeepsTheDefaultAction) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own SIGBUS handler is the previous one here";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UnguardedFault(), ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace fc::testing
