#include "engine/cache/cache_buffer.h"

#include <limits>
#include <new>

#include "oqa/check.h"

namespace fc::detail {

namespace {
constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
}

void CacheBuffer::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        OQA_CHECK(kFileTooBig);
    Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::size_t CacheBuffer::Grow(std::uint32_t length) {
    const std::size_t at = m_bytes.size();
    if (length > std::numeric_limits<std::uint32_t>::max() - at)
        OQA_CHECK(kFileTooBig);
    try {
        m_bytes.resize(at + length);
    } catch (const std::bad_alloc&) {
        OQA_CHECK(oqa::eOutOfMemory);
    }
    return at;
}

}  // namespace fc::detail
