#include "rules/rule_arena.h"

#include <algorithm>

namespace fc::detail {
namespace {

// Blocks start small, so that a tiny package stays tiny, and double up to a size at which
// the per-block cost no longer shows; a larger request gets a block of its own.
constexpr std::size_t kFirstBlockBytes = 16 * 1024;
constexpr std::size_t kLargestBlockBytes = 4 * 1024 * 1024;

}  // namespace

RuleArena* RuleArena::Create(oqa::ITracer* tracer) {
    auto* arena = new RuleArena(tracer);
    oqa::detail::LiveObjectCounter().fetch_add(1, std::memory_order_acq_rel);
    return arena;
}

RuleArena::RuleArena(oqa::ITracer* tracer) : m_tracer(tracer), m_nextBlockSize(kFirstBlockBytes) {}

RuleArena::~RuleArena() {
    for (auto it = m_destructors.rbegin(); it != m_destructors.rend(); ++it)
        it->destroy(it->object);
}

void RuleArena::Release() noexcept {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        oqa::detail::LiveObjectCounter().fetch_sub(1, std::memory_order_acq_rel);
    }
}

void RuleArena::AddBlock(std::size_t atLeast) {
    const std::size_t size = std::max(atLeast, m_nextBlockSize);
    Block block{std::make_unique_for_overwrite<std::byte[]>(size), size};
    std::byte* const start = block.memory.get();
    m_blocks.push_back(std::move(block));
    m_next = start;
    m_end = start + size;
    m_nextBlockSize = std::min(m_nextBlockSize * 2, kLargestBlockBytes);
}

void* RuleArena::Allocate(std::size_t size, std::size_t alignment) {
    auto aligned = [&](std::byte* at) {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        return reinterpret_cast<std::byte*>((address + alignment - 1) & ~(alignment - 1));
    };
    std::byte* start = m_next ? aligned(m_next) : nullptr;
    if (!start || start > m_end || static_cast<std::size_t>(m_end - start) < size) {
        AddBlock(size + alignment);
        start = aligned(m_next);
    }
    m_next = start + size;
    return start;
}

}  // namespace fc::detail
