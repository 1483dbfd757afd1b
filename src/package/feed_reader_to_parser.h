#pragma once
// Moves a whole stream into a host XML parser, one 128 KiB chunk at a time.

#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "package/reader.h"

namespace fc::storage {

// Size of the one buffer the feed loop reuses for every chunk.
inline constexpr std::uint32_t kFeedBufferSize = 0x20000;
// Largest piece read straight into a parser that lends its buffer (IXmlBufferParser):
// large, so that the parser's cost per call disappears in the cost of the bytes, and
// bounded, so that a large file is still never held whole.
inline constexpr std::uint32_t kLentBufferSize = 4 * 1024 * 1024;

// Seeks the reader to 0, feeds every chunk to Parse and ends with Finish. Returns the first
// failure (traced at level 300 to `tracer`), or Unexpected when the parser takes fewer bytes
// than it was given (Finish is then not called). An exception thrown by a handler passes
// through. A parser that lends its buffer is read into directly, with the same results, in
// pieces sized after `streamSize` (the reader's total size, 0 when not known).
oqa::result_t FeedReaderToParser(IReader* reader, oqa::IXmlParser* parser, oqa::ITracer* tracer,
                                 std::uint64_t streamSize = 0);

}  // namespace fc::storage
