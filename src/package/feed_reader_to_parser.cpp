#include "package/feed_reader_to_parser.h"

#include <cstdint>
#include <vector>

#include "oqa/check.h"
#include "package/trace_origins.h"

namespace fc::storage {

namespace {

void TraceFailure(oqa::ITracer* tracer, int line, const char* expression, oqa::result_t rc) {
    oqa::TraceCheckFailure(tracer, origin::kFeedReaderToParser, line, expression,
                           oqa::condition::IsOk, rc);
}

}  // namespace

oqa::result_t FeedReaderToParser(IReader* reader, oqa::IXmlParser* parser, oqa::ITracer* tracer) {
    std::vector<std::uint8_t> buff(kFeedBufferSize, 0);

    oqa::result_t rc = reader->Seek(0);
    if (rc != oqa::sOk) {
        TraceFailure(tracer, __LINE__, "reader->Seek(0)", rc);
        return rc;
    }

    for (;;) {
        std::uint32_t bytesRead = 0;
        rc = reader->Read(buff.data(), static_cast<std::uint32_t>(buff.size()), &bytesRead);
        if (rc != oqa::sOk) {
            TraceFailure(tracer, __LINE__,
                         "reader->Read(buff.begin(), static_cast<uint32_t>(buff.size()), "
                         "bytesRead)",
                         rc);
            return rc;
        }
        if (bytesRead == 0) {
            rc = parser->Finish();
            if (rc != oqa::sOk)
                TraceFailure(tracer, __LINE__, "parser->Finish()", rc);
            return rc;
        }

        std::size_t bytesParsed = 0;
        rc = parser->Parse(buff.data(), buff.data() + bytesRead, &bytesParsed);
        if (rc != oqa::sOk) {
            TraceFailure(tracer, __LINE__, "parser->Parse(range, &bytesParsed)", rc);
            return rc;
        }
        if (bytesParsed != bytesRead) {
            oqa::TraceCheckFailure(tracer, origin::kFeedReaderToParser, __LINE__,
                                   "(bytesRead == bytesParsed)", oqa::condition::Bool);
            return oqa::eUnexpected;
        }
    }
}

}  // namespace fc::storage
