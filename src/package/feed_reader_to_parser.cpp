#include "package/feed_reader_to_parser.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/check.h"
#include "framework/trace_origins.h"
#include "oqa/ptr.h"

namespace fc::storage {

namespace {

constexpr const char* kReadExpression =
    "reader->Read(buff.begin(), static_cast<uint32_t>(buff.size()), bytesRead)";
constexpr const char* kParseExpression = "parser->Parse(range, &bytesParsed)";

void TraceFailure(oqa::ITracer* tracer, int line, const char* expression, oqa::result_t rc) {
    oqa::TraceCheckFailure(tracer, origin::kFeedReaderToParser, line, expression,
                           oqa::condition::IsOk, rc);
}

oqa::result_t SeekToStart(IReader* reader, oqa::ITracer* tracer) {
    const oqa::result_t rc = reader->Seek(0);
    if (rc != oqa::sOk)
        TraceFailure(tracer, origin::feed_reader_to_parser_line::kSeek, "reader->Seek(0)", rc);
    return rc;
}

oqa::result_t Finish(oqa::IXmlParser* parser, oqa::ITracer* tracer) {
    const oqa::result_t rc = parser->Finish();
    if (rc != oqa::sOk)
        TraceFailure(tracer, origin::feed_reader_to_parser_line::kFinish, "parser->Finish()", rc);
    return rc;
}

// Reads the stream into the parser's own buffer, piece by piece, each piece filled as far
// as the stream goes: no copy between reader and parser, and the piece that reaches the end
// of the stream is parsed as the last one. The read and the parse of a piece are traced
// with the texts of the steps they stand for.
oqa::result_t FeedIntoLentBuffer(IReader* reader, oqa::IXmlBufferParser* lender,
                                 std::uint32_t pieceSize, oqa::ITracer* tracer) {
    oqa::result_t rc = SeekToStart(reader, tracer);
    if (rc != oqa::sOk)
        return rc;
    for (;;) {
        std::uint8_t* buffer = nullptr;
        rc = lender->GetBuffer(pieceSize, &buffer);
        if (rc != oqa::sOk || !buffer) {
            rc = rc != oqa::sOk ? rc : oqa::eUnexpected;
            TraceFailure(tracer, origin::feed_reader_to_parser_line::kGetBuffer,
                         "parser->GetBuffer(pieceSize, &buffer)", rc);
            return rc;
        }
        std::uint32_t filled = 0;
        bool atEnd = false;
        while (filled < pieceSize && !atEnd) {
            std::uint32_t bytesRead = 0;
            OQA_RETURN_IF_NOT_OK_AT(tracer, origin::kFeedReaderToParser,
                                    origin::feed_reader_to_parser_line::kReadIntoLentBuffer,
                                    reader->Read(buffer + filled, pieceSize - filled, &bytesRead),
                                    kReadExpression);
            atEnd = bytesRead == 0;
            filled += std::min(bytesRead, pieceSize - filled);
        }
        OQA_RETURN_IF_NOT_OK_AT(tracer, origin::kFeedReaderToParser,
                                origin::feed_reader_to_parser_line::kParseLentBuffer,
                                lender->ParseBuffer(filled, atEnd),
                                filled ? kParseExpression : "parser->Finish()");
        if (atEnd)
            return oqa::sOk;
    }
}

// One piece for the whole stream when it is small enough, so that it is parsed in one call
// that knows it is the last (one byte more than the stream, for the read that finds its
// end).
std::uint32_t LentPieceSize(std::uint64_t streamSize) noexcept {
    if (streamSize == 0 || streamSize >= kLentBufferSize)
        return kLentBufferSize;
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(streamSize) + 1, kFeedBufferSize);
}

}  // namespace

oqa::result_t FeedReaderToParser(IReader* reader, oqa::IXmlParser* parser, oqa::ITracer* tracer,
                                 std::uint64_t streamSize) {
    if (const oqa::Ptr<oqa::IXmlBufferParser> lender = oqa::TryQuery<oqa::IXmlBufferParser>(parser))
        return FeedIntoLentBuffer(reader, lender.Get(), LentPieceSize(streamSize), tracer);

    std::vector<std::uint8_t> buff(kFeedBufferSize, 0);
    oqa::result_t rc = SeekToStart(reader, tracer);
    if (rc != oqa::sOk)
        return rc;

    for (;;) {
        std::uint32_t bytesRead = 0;
        OQA_RETURN_IF_NOT_OK_AT(
            tracer, origin::kFeedReaderToParser, origin::feed_reader_to_parser_line::kRead,
            reader->Read(buff.data(), static_cast<std::uint32_t>(buff.size()), &bytesRead),
            kReadExpression);
        if (bytesRead == 0)
            return Finish(parser, tracer);

        std::size_t bytesParsed = 0;
        OQA_RETURN_IF_NOT_OK_AT(
            tracer, origin::kFeedReaderToParser, origin::feed_reader_to_parser_line::kParse,
            parser->Parse(buff.data(), buff.data() + bytesRead, &bytesParsed), kParseExpression);
        OQA_RETURN_CODE_IF_AT(
            tracer, origin::kFeedReaderToParser, origin::feed_reader_to_parser_line::kParsedAll,
            bytesParsed != bytesRead, "(bytesRead == bytesParsed)", oqa::eUnexpected);
    }
}

}  // namespace fc::storage
