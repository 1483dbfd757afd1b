#include "fcat/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace fcat {
namespace {

// The new-handler is a plain function: the block it releases has to be reachable from it.
std::atomic<void*> g_reserve{nullptr};

void ReleaseReserve() {
    void* block = g_reserve.exchange(nullptr);
    if (!block)
        throw std::bad_alloc();
    std::free(block);
}

}  // namespace

MemoryReserve::MemoryReserve(std::size_t size) : m_size(size) {
    Refill();
    std::set_new_handler(ReleaseReserve);
}

MemoryReserve::~MemoryReserve() {
    std::set_new_handler(nullptr);
    std::free(g_reserve.exchange(nullptr));
}

void MemoryReserve::Refill() {
    if (g_reserve.load())
        return;
    void* block = std::malloc(m_size);
    if (!block)
        throw std::bad_alloc();
    std::free(g_reserve.exchange(block));
}

}  // namespace fcat
