/*
 * Checks the loop that reads a stream and passes it to an XML parser, using real files from a test
 * host and a parser that only records. RecordingParser keeps each chunk it receives, counts the
 * Finish calls, and can be told to fail or to report fewer bytes than it got. The tests then
 * compare the chunks, the returned code and the trace lines. The common thread is that Finish is
 * called once after a fully consumed stream and not at all after an error.
 */
#include "package/feed_reader_to_parser.h"
#include "framework/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/multiple_files_reader.h"
#include "support/host_object.h"
#include "support/test_host.h"

namespace fc::testing {
namespace {

using fc::storage::FeedReaderToParser;
using fc::storage::kFeedBufferSize;

// Records what the feed loop hands over; takes `shortBy` bytes fewer than given when set.
class RecordingParser final : public HostObject<RecordingParser, oqa::IXmlParser> {
public:
    // Copies the bytes into a string of its own, so the recorded chunks don't depend on the
    // caller's buffer after the call. shortBy must not exceed the chunk length, because the
    // subtraction is unsigned.
    oqa::result_t Parse(const std::uint8_t* begin, const std::uint8_t* end,
                        std::size_t* bytesParsed) override {
        chunks.emplace_back(reinterpret_cast<const char*>(begin),
                            static_cast<std::size_t>(end - begin));
        *bytesParsed = static_cast<std::size_t>(end - begin) - shortBy;
        return parseResult;
    }
    oqa::result_t Finish() override {
        ++finishCalls;
        return oqa::sOk;
    }

    std::vector<std::string> chunks;
    int finishCalls = 0;
    std::size_t shortBy = 0;
    oqa::result_t parseResult = oqa::sOk;
};

class FeedReaderToParserTest : public ::testing::Test {
protected:
    oqa::Ptr<fc::storage::MultipleFilesReader> MakeReader(const char* name) {
        return oqa::MakeObject<fc::storage::MultipleFilesReader>(
            host.Locator(), storage.Get(),
            std::vector<std::u16string>{oqa::Utf8ToUtf16OrThrow(name)});
    }

    TestHost host;
    oqa::Ptr<oqa::IDataStorage> storage = host.OpenStorage();
    oqa::Ptr<RecordingParser> parser = MakeHostObject<RecordingParser>();
};

TEST_F(FeedReaderToParserTest, FeedsTheStreamInBufferSizedChunksThenFinishes) {
    // Two full buffers and 10 bytes must arrive as three chunks. The 'y' sits at index
    // kFeedBufferSize, the first byte after the first buffer, so finding it at the start of chunk
    // 1 shows that no byte is lost or repeated at the boundary.
    std::string content(kFeedBufferSize * 2 + 10, 'x');
    content[kFeedBufferSize] = 'y';
    host.WriteFile("big.xms", content);
    const auto reader = MakeReader("big.xms");
    ASSERT_EQ(FeedReaderToParser(reader.Get(), parser.Get(), host.Tracer()), oqa::sOk);
    ASSERT_EQ(parser->chunks.size(), 3u);
    EXPECT_EQ(parser->chunks[0].size(), kFeedBufferSize);
    EXPECT_EQ(parser->chunks[1].size(), kFeedBufferSize);
    EXPECT_EQ(parser->chunks[2].size(), 10u);
    EXPECT_EQ(parser->chunks[1][0], 'y');
    EXPECT_EQ(parser->finishCalls, 1);
}

TEST_F(FeedReaderToParserTest, AParserThatStopsConsumingEndsWithUnexpected) {
    host.WriteFile("a.xml", "<a/>");
    // The parser now reports 3 of the 4 bytes of "<a/>" as consumed while still returning success,
    // so only the comparison of the two counts can stop the loop.
    parser->shortBy = 1;
    const auto reader = MakeReader("a.xml");
    EXPECT_EQ(FeedReaderToParser(reader.Get(), parser.Get(), host.Tracer()), oqa::eUnexpected);
    EXPECT_EQ(parser->finishCalls, 0);
    EXPECT_TRUE(
        host.Traced().Contains(300, "((bytesRead == bytesParsed)),(bool) failed: result = false"));
    EXPECT_TRUE(host.Traced().Contains(300, "feed_reader_to_parser"));
}

TEST_F(FeedReaderToParserTest, AParseFailureIsReturnedAndTraced) {
    host.WriteFile("a.xml", "<a/>");
    // RecordingParser still reports all bytes as consumed here, so the returned code alone ends
    // the feeding, and it must come back unchanged.
    parser->parseResult = oqa::eBasesCorrupted;
    const auto reader = MakeReader("a.xml");
    EXPECT_EQ(FeedReaderToParser(reader.Get(), parser.Get(), host.Tracer()), oqa::eBasesCorrupted);
    EXPECT_TRUE(host.Traced().Contains(300, "(parser->Parse(range, &bytesParsed))"));
    EXPECT_EQ(parser->finishCalls, 0);
}

TEST_F(FeedReaderToParserTest, AStreamThatStartsAtItsEndFinishesWithoutParse) {
    // A stream of one empty file cannot even seek to 0...
    host.WriteFile("empty.xml", "");
    const auto empty = MakeReader("empty.xml");
    EXPECT_EQ(FeedReaderToParser(empty.Get(), parser.Get(), host.Tracer()), oqa::eUnspecified);
    EXPECT_TRUE(host.Traced().Contains(300, "(reader->Seek(0))"));
    EXPECT_EQ(parser->finishCalls, 0);

    // ...while a stream whose first Read gives nothing goes straight to Finish.
    struct EndOfStream final : HostObject<EndOfStream, fc::storage::IReader> {
        // Success with zero bytes is how a reader signals the end of the stream.
        oqa::result_t Read(void*, std::uint32_t, std::uint32_t* n) noexcept override {
            *n = 0;
            return oqa::sOk;
        }
        oqa::result_t Seek(std::uint64_t) noexcept override { return oqa::sOk; }
    };
    const auto atEnd = MakeHostObject<EndOfStream>();
    // The same parser served the failed attempt above, so the counts below hold only because that
    // attempt called neither Parse nor Finish.
    EXPECT_EQ(FeedReaderToParser(atEnd.Get(), parser.Get(), host.Tracer()), oqa::sOk);
    EXPECT_TRUE(parser->chunks.empty());
    EXPECT_EQ(parser->finishCalls, 1);
}

}  // namespace
}  // namespace fc::testing
