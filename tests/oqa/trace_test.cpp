/*
 * Exercises trace lines built by streaming into a record and the text form of result codes. A
 * record asks the tracer for a buffer when it is constructed, grows it as text is appended, and
 * hands the line over on Commit or at destruction. The tests therefore end the record's scope
 * before they read the recorded lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/trace.h"
#include "support/recording_tracer.h"

namespace fc::testing {
namespace {

TEST(TraceRecord, ComposesTextsNumbersWideTextsAndCodes) {
    const auto tracer = RecordingTracer::Create();
    // The temporary record dies at the end of this statement, which writes the line before Lines()
    // is read.
    oqa::TraceRecord(tracer.Get(), 700)
        << "Bases version: " << std::uint64_t{132223104000000000} << " n=" << std::int32_t{-5}
        << " " << std::uint32_t{4000000000u} << " " << std::int64_t{-1} << " " << u"Kat\u00e9gorie"
        << ",  rc = " << oqa::AsResult{oqa::eNotFound} << " " << oqa::AsHex{0x42849FD0} << " "
        << oqa::AsResult{oqa::sOk};
    const auto lines = tracer->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 700);
    EXPECT_EQ(lines[0].text,
              "Bases version: 132223104000000000 n=-5 4000000000 -1 Kat\xc3\xa9gorie,  rc = "
              "0x8000004c (Not found) 42849fd0 0x00000000 (No error)");
}

TEST(TraceRecord, AsksForTheLevelWithCapacity512AndStaysClosedWhenRefused) {
    // With 500 given here, a record at level 500 opens and one at 700 stays closed.
    const auto tracer = RecordingTracer::Create(500);
    {
        oqa::TraceRecord wanted(tracer.Get(), 500);
        oqa::TraceRecord refused(tracer.Get(), 700);
        EXPECT_TRUE(wanted.IsOpen());
        EXPECT_FALSE(refused.IsOpen());
        refused << "dropped";
    }
    // The refused record asked too, so the tracer decides, not the record.
    EXPECT_EQ(tracer->RequestedCapacities(), (std::vector<std::uint32_t>{512, 512}));
    // The open record had nothing appended and still leaves a line.
    ASSERT_EQ(tracer->Lines().size(), 1u);
    EXPECT_EQ(tracer->Lines()[0].level, 500);
}

TEST(TraceRecord, EnlargesLongLinesThroughLevel1000) {
    const auto tracer = RecordingTracer::Create();
    const std::string chunk(300, 'a');
    std::string expected;
    {
        oqa::TraceRecord record(tracer.Get(), 300);
        // Ten rounds of 301 characters make 3010, far beyond the initial 512, so the buffer must
        // grow on the way without losing text.
        for (int i = 0; i < 10; ++i) {
            record << chunk << std::int32_t{i};
            expected += chunk + std::to_string(i);
        }
    }
    ASSERT_EQ(tracer->Lines().size(), 1u);
    EXPECT_EQ(tracer->Lines()[0].text, expected);
    const auto requested = tracer->RequestedCapacities();
    ASSERT_GT(requested.size(), 1u);
    EXPECT_EQ(requested[0], 512u);
    for (std::size_t i = 1; i < requested.size(); ++i)
        EXPECT_GT(requested[i], requested[i - 1]);
}

TEST(TraceRecord, FailedEnlargementEndsTheLineWithOutOfMemory) {
    const auto tracer = RecordingTracer::Create();
    tracer->FailEnlargement(true);
    {
        oqa::TraceRecord record(tracer.Get(), 300);
        // The 500 x fit into 512, the 100 y do not; the failed growth closes the line to later
        // appends.
        record << std::string(500, 'x') << std::string(100, 'y') << "ignored afterwards";
    }
    ASSERT_EQ(tracer->Lines().size(), 1u);
    const std::string text = tracer->Lines()[0].text;
    EXPECT_EQ(text.size(), 512u);
    // The error text takes 26 characters and must fit the old buffer, so it overwrites the tail:
    // 512 - 26 = 486 x remain.
    EXPECT_EQ(text, std::string(512 - 26, 'x') + "0x80000041 (Out of memory)");
}

TEST(TraceRecord, FailedEnlargementKeepsWhatFits) {
    const auto tracer = RecordingTracer::Create();
    tracer->FailEnlargement(true);
    oqa::TraceRecord(tracer.Get(), 300) << "head " << std::string(600, 'z');
    // The oversized piece is dropped whole, not cut; 5 characters of head plus 26 of error text
    // fit without overwriting.
    EXPECT_EQ(tracer->Lines().at(0).text, "head 0x80000041 (Out of memory)");
}

TEST(TraceRecord, CommitWritesOnceAndIgnoresLaterAppends) {
    const auto tracer = RecordingTracer::Create();
    {
        oqa::TraceRecord record(tracer.Get(), 300);
        record << "one";
        record.Commit();
        record << "two";
        // Commit closes the record, so the destructor has no second line to write.
        EXPECT_FALSE(record.IsOpen());
    }
    ASSERT_EQ(tracer->Lines().size(), 1u);
    EXPECT_EQ(tracer->Lines()[0].text, "one");
}

TEST(TraceRecord, NullTracerIsClosed) {
    oqa::TraceRecord record(nullptr, 300);
    EXPECT_FALSE(record.IsOpen());
    record << "nothing" << oqa::AsResult{oqa::eNotFound};
}

TEST(FormatResult, WritesTheCodeTextForm) {
    EXPECT_EQ(oqa::FormatResult(oqa::eNotFound), "0x8000004c (Not found)");
    EXPECT_EQ(oqa::FormatResult(oqa::sFalse), "0x00000001 (False)");
    EXPECT_EQ(oqa::FormatResult(oqa::Code(0x00010000)), "0x00010000 (Unknown result code)");
}

}  // namespace
}  // namespace fc::testing
