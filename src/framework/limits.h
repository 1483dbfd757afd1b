#pragma once
// Limits shared by every layer.

#include <cstddef>

namespace oqa {

// Deepest nesting of logical nodes (including the chains built for number lists) that a
// reader accepts in one expression tree. Every walk of a tree (match, cache write, n-ary
// conversion, cache fetch, destruction) recurses once or twice per level; an optimised
// level takes a few hundred bytes of stack, so 1000 levels stay near 300 KiB and leave a
// 1 MiB thread stack room for the frames of debug and sanitizer builds (two to three times
// larger) and for the host's own frames below the call.
inline constexpr std::size_t kMaxExpressionDepth = 1000;

// Whether a tree `levels` logical levels deep (the root's level is 1) is too deep to accept.
constexpr bool ExceedsExpressionDepth(std::size_t levels) noexcept {
    return levels > kMaxExpressionDepth;
}

// The depth guard of every walk over an expression tree: counts one level in `depth` for its
// lifetime. A walker enters one for each logical node it descends into and refuses the node,
// in its own way (a code, a trace, an exception), when TooDeep().
class ExpressionDepthGuard {
public:
    explicit ExpressionDepthGuard(std::size_t& depth) noexcept : m_depth(depth) { ++m_depth; }
    ~ExpressionDepthGuard() { --m_depth; }
    ExpressionDepthGuard(const ExpressionDepthGuard&) = delete;
    ExpressionDepthGuard& operator=(const ExpressionDepthGuard&) = delete;

    bool TooDeep() const noexcept { return ExceedsExpressionDepth(m_depth); }

private:
    std::size_t& m_depth;
};

// Longest text (in UTF-8 bytes) a package may give a rule value, a list member or a
// category's name or description: the cache file stores texts with a 16-bit length, so a
// longer one could never be compiled. Readers refuse it before converting it.
inline constexpr std::size_t kMaxTextBytes = 0xFFFF;
// Most members of one In/NotIn list and most operands of one AndN/OrN: the cache file's
// operand limit. Readers refuse a larger list before building it.
inline constexpr std::size_t kMaxListOperands = 0xFFFF;

}  // namespace oqa
