#include "engine/cache/cache_buffer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "engine/cache/background_job.h"
#include "framework/check.h"

namespace fc::detail {

namespace {

constexpr oqa::result_t kFileTooBig = oqa::Code(0x80000078);
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kLargestFile = std::numeric_limits<std::uint32_t>::max();
// The prefault's pieces: one huge page.
constexpr std::size_t kPrefaultPiece = std::size_t{2} << 20;

}  // namespace

// The prefault's thread and its stop sign: the thread sees the sign between pieces.
struct CacheBuffer::Prefault {
    ~Prefault() { stop = true; }  // then the job's end joins the thread

    std::atomic<bool> stop{false};
    BackgroundJob job;
};

CacheBuffer::CacheBuffer() noexcept = default;
CacheBuffer::~CacheBuffer() = default;

CacheBuffer::CacheBuffer(CacheBuffer&& other) noexcept
    : m_memory(std::move(other.m_memory)),
      m_size(std::exchange(other.m_size, 0)),
      m_prefault(std::move(other.m_prefault)) {}

CacheBuffer& CacheBuffer::operator=(CacheBuffer&& other) noexcept {
    if (this != &other) {
        StopPrefault();
        m_memory = std::move(other.m_memory);
        m_size = std::exchange(other.m_size, 0);
        m_prefault = std::move(other.m_prefault);
    }
    return *this;
}

void CacheBuffer::PrefaultInBackground() {
    StopPrefault();
    if (m_memory.Capacity() <= m_size)
        return;
    m_prefault = std::make_unique<Prefault>();
    m_prefault->job.Start(
        [data = Data(), end = m_memory.Capacity(), from = m_size, stop = &m_prefault->stop] {
            for (std::size_t at = from; at < end && !stop->load(std::memory_order_relaxed);
                 at += kPrefaultPiece) {
                if (!storage::PrefaultPages(data + at, std::min(kPrefaultPiece, end - at)))
                    return;
            }
        },
        true);
}

void CacheBuffer::StopPrefault() noexcept {
    m_prefault.reset();
}

void CacheBuffer::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kLargestFile)
        OQA_CHECK(kFileTooBig);
    Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void CacheBuffer::Reserve(std::size_t capacity) noexcept {
    if (capacity <= m_memory.Capacity())
        return;
    try {
        Grow(static_cast<std::uint32_t>(std::min(capacity, kLargestFile) - m_size));
    } catch (...) {
    }
}

void CacheBuffer::Grow(std::uint32_t length) {
    StopPrefault();
    if (length > kLargestFile - m_size)
        OQA_CHECK(kFileTooBig);
    const std::size_t capacity = std::min(
        kLargestFile, std::max({kFirstCapacity, m_memory.Capacity() * 2, m_size + length}));
    if (!m_memory.Grow(capacity, m_size))
        OQA_THROW_CODE(oqa::eOutOfMemory);
}

}  // namespace fc::detail
