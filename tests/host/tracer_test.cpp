/*
 * Checks the host tracer from its raw buffer protocol up to the log file it writes. A writer asks
 * GetBuffer for memory at some level, may enlarge it, and hands it back through Write; TraceRecord
 * does the same behind a stream syntax. The fixture's tests send finished records to a sink that
 * collects them in m_lines, while the FileTracer tests write to a scratch file and read it back
 * once the tracer is gone.
 */
#include "host/tracer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/exception.h"
#include "framework/trace.h"
#include "host/limits.h"
#include "support/scratch_directory.h"

namespace fc::testing {
namespace {

struct Recorded {
    std::int32_t level;
    std::string text;
};

class TracerTest : public ::testing::Test {
protected:
    // The sink captures this, so a tracer must not outlive the fixture; the tests keep theirs in a
    // local variable. The text is copied because a string_view does not own its characters and the
    // lines are inspected after Write has returned.
    oqa::Ptr<fc::host::Tracer> MakeTracer(std::int32_t threshold) {
        return fc::host::Tracer::ToSink(
            [this](std::int32_t level, std::string_view text) {
                m_lines.push_back({level, std::string(text)});
            },
            threshold);
    }

    std::vector<Recorded> m_lines;
};

TEST_F(TracerTest, HandsOutBuffersOnlyForWantedLevels) {
    const auto tracer = MakeTracer(oqa::trace_level::Info);
    char* buffer = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(tracer->GetBuffer(oqa::trace_level::Debug, &buffer, 512), oqa::eTraceLevelProhibited);
    EXPECT_EQ(buffer, reinterpret_cast<char*>(0x1)) << "nothing written for an unwanted level";

    ASSERT_EQ(tracer->GetBuffer(oqa::trace_level::Info, &buffer, 512), oqa::sOk);
    std::memcpy(buffer, "lifecycle", 9);
    EXPECT_EQ(tracer->Write(buffer, 9), oqa::sOk);

    // A level passes when its number is not above the threshold. Info is 700 and Error is 300, so
    // Info is now refused, and a threshold of -1 silences Error as well.
    tracer->SetThreshold(oqa::trace_level::Error);
    EXPECT_EQ(tracer->GetBuffer(oqa::trace_level::Info, &buffer, 512), oqa::eTraceLevelProhibited);
    tracer->SetThreshold(-1);
    EXPECT_EQ(tracer->GetBuffer(oqa::trace_level::Error, &buffer, 512), oqa::eTraceLevelProhibited);

    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].level, oqa::trace_level::Info);
    EXPECT_EQ(m_lines[0].text, "lifecycle");
}

TEST_F(TracerTest, EnlargementKeepsTheContentsAndTheLevel) {
    const auto tracer = MakeTracer(oqa::trace_level::Debug);
    char* buffer = nullptr;
    ASSERT_EQ(tracer->GetBuffer(oqa::trace_level::Warning, &buffer, 512), oqa::sOk);
    const std::string head(512, 'a');
    std::memcpy(buffer, head.data(), head.size());

    // Enlarge takes the place of a level, so the tracer has to remember Warning from the first
    // call. The pointer goes in and out by address because the larger buffer may lie elsewhere;
    // the first 512 bytes must come along.
    ASSERT_EQ(tracer->GetBuffer(oqa::trace_level::Enlarge, &buffer, 4096), oqa::sOk);
    std::memset(buffer + 512, 'b', 4096 - 512);
    // Asking for less than the buffer holds keeps it as it is.
    ASSERT_EQ(tracer->GetBuffer(oqa::trace_level::Enlarge, &buffer, 100), oqa::sOk);
    ASSERT_EQ(tracer->Write(buffer, 4096), oqa::sOk);

    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].level, oqa::trace_level::Warning);
    EXPECT_EQ(m_lines[0].text, head + std::string(4096 - 512, 'b'));
}

TEST_F(TracerTest, EnlargementBeyondTheLimitFailsAndLeavesTheBuffer) {
    const auto tracer = MakeTracer(oqa::trace_level::Error);
    char* buffer = nullptr;
    ASSERT_EQ(tracer->GetBuffer(oqa::trace_level::Error, &buffer, 512), oqa::sOk);
    std::memcpy(buffer, "kept", 4);
    char* const before = buffer;
    // One byte over the limit is enough to be refused. The old pointer must stay usable, since the
    // writer still has to hand in what it has gathered so far.
    EXPECT_EQ(
        tracer->GetBuffer(oqa::trace_level::Enlarge, &buffer, fc::host::kMaxTraceRecordBytes + 1),
        oqa::eOutOfMemory);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(tracer->Write(buffer, 4), oqa::sOk);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].text, "kept");
}

TEST_F(TracerTest, TraceRecordsOfAnyLengthArriveWhole) {
    const auto tracer = MakeTracer(oqa::trace_level::Info);
    const std::string longText(3000, 'x');
    // The record is a temporary that ends at the semicolon, so the pieces streamed in this one
    // statement arrive as a single line.
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Info) << "Feature " << longText << " is "
                                                           << "enabled";
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Error)
        << "rc = " << oqa::AsResult{oqa::eNotFound};
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Debug) << "not wanted";

    // Past the tracer's limit the record ends with the out-of-memory text.
    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Error)
        << std::string(fc::host::kMaxTraceRecordBytes + 10, 'y');

    // Four records were started, but Debug lies above the Info threshold and leaves no line
    // behind.
    ASSERT_EQ(m_lines.size(), 3u);
    EXPECT_EQ(m_lines[0].text, "Feature " + longText + " is enabled");
    EXPECT_EQ(m_lines[1].text, "rc = 0x8000004c (Not found)");
    // The closing error text has to fit inside the limit too, so some of the streamed characters
    // give way to it.
    EXPECT_LE(m_lines[2].text.size(), fc::host::kMaxTraceRecordBytes);
    EXPECT_TRUE(m_lines[2].text.ends_with("0x80000041 (Out of memory)"));
}

TEST(TraceLine, IsOneLinePerRecord) {
    // Line breaks inside the text become a backslash and a letter, so the only real newline is the
    // one that ends the record. ReadLines depends on this to count records.
    EXPECT_EQ(fc::host::FormatTraceLine(300, "a\nb\rc"), "[300] a\\nb\\rc\n");
    EXPECT_EQ(fc::host::FormatTraceLine(700, ""), "[700] \n");
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each thread writes its own letter at its own length, so a line proves its origin: thread 3
// writes 603 times 'd'. A record torn or mixed with another would break the match between letter
// and length.
TEST(FileTracer, ConcurrentRecordsNeverInterleave) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory.Path("trace.log");
    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    {
        // The inner scope destroys the tracer before the file is read. The threads use it by
        // reference, which holds because they are joined inside the same scope; t is captured by
        // value because the loop goes on changing it.
        const auto tracer = fc::host::Tracer::ToFile(path, oqa::trace_level::Info);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&tracer, t] {
                const std::string payload(600 + t, static_cast<char>('a' + t));
                for (int i = 0; i < kRecords; ++i)
                    oqa::TraceRecord(tracer.Get(), oqa::trace_level::Info) << payload;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), std::size_t{kThreads * kRecords});
    for (const std::string& line : lines) {
        ASSERT_GE(line.size(), 6u);
        ASSERT_EQ(line.substr(0, 6), "[700] ");
        const char c = line[6];
        // The seventh character tells which thread wrote the line, and the whole expected line is
        // rebuilt from it: 'h' gives 600 + 7 = 607 characters.
        EXPECT_EQ(line, "[700] " + std::string(600 + (c - 'a'), c));
    }
}

TEST(FileTracer, AppendsAndNamesAPathItCannotOpen) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory.Path("trace.log");
    // Each pass opens the same path with a new tracer, so the first line survives only if opening
    // appends instead of truncating.
    for (const char* text : {"first", "second"}) {
        const auto tracer = fc::host::Tracer::ToFile(path, oqa::trace_level::Error);
        oqa::TraceRecord(tracer.Get(), oqa::trace_level::Error) << text;
    }
    EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"[300] first", "[300] second"}));

    const std::filesystem::path missing = directory.Path("no/such/dir/trace.log");
    try {
        fc::host::Tracer::ToFile(missing, 300);
        // Reached only when no exception came. FAIL returns from the test, so a missing exception
        // cannot pass unnoticed.
        FAIL() << "expected a failure";
    } catch (const oqa::ResultCodeException& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace fc::testing
