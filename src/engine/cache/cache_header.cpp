/*
 * Formats a cache header as one line of text for the traces of the cache reader and writer.
 */
#include <string>

#include "engine/cache/cache_file.h"

namespace fc {

std::string DescribeContentId(std::span<const std::uint8_t> contentId) {
    std::string text;
    for (std::size_t i = 0; i < contentId.size(); ++i) {
        if (i > 0)
            text += ", ";
        // A byte is promoted to int here, so it prints as a decimal number: {1, 255} gives "1,
        // 255".
        text += std::to_string(contentId[i]);
    }
    return text;
}

std::string DescribeCacheHeader(const CacheHeader& header) {
    return "signature: " + std::to_string(header.signature) +
           ", version: " + std::to_string(header.version) +
           ", contentId: " + DescribeContentId(header.contentId);
}

}  // namespace fc
