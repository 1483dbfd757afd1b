/*
 * Turns an origin and a signed offset into an absolute stream position by unsigned arithmetic that
 * cannot wrap. The caller's position changes only after the target has passed the range checks.
 */
#include "host/stream_seek.h"

#include "oqa/result.h"

namespace fc::host {

namespace {

oqa::result_t SeekTarget(oqa::storage::SeekOrigin origin, std::int64_t offset,
                         std::uint64_t position, std::uint64_t size,
                         std::uint64_t& target) noexcept {
    std::uint64_t base = 0;
    switch (origin) {
        case oqa::storage::SeekOrigin::Begin:
            base = 0;
            break;
        case oqa::storage::SeekOrigin::Current:
            base = position;
            break;
        case oqa::storage::SeekOrigin::End:
            base = size;
            break;
        default:
            return oqa::eInvalidArgument;
    }
    // Negating in unsigned arithmetic also handles the smallest int64, whose magnitude 2^63 has no
    // signed counterpart.
    const std::uint64_t magnitude = offset < 0
                                        ? std::uint64_t{0} - static_cast<std::uint64_t>(offset)
                                        : static_cast<std::uint64_t>(offset);
    if (offset < 0) {
        if (magnitude > base)
            return oqa::eInvalidArgument;
        target = base - magnitude;
    } else {
        // Compared by subtraction because base + magnitude could overflow. With size 100 and base
        // 90, an offset of 10 reaches 100, which is allowed, while 20 fails since 90 > 80.
        if (magnitude > size || base > size - magnitude)
            return oqa::eInvalidArgument;
        target = base + magnitude;
    }
    return oqa::sOk;
}

}  // namespace

oqa::result_t SeekWithin(oqa::storage::SeekOrigin origin, std::int64_t offset, std::uint64_t size,
                         std::uint64_t& position, std::uint64_t* newPosition) noexcept {
    std::uint64_t target = 0;
    const oqa::result_t code = SeekTarget(origin, offset, position, size, target);
    if (OQA_FAILED(code))
        return code;
    position = target;
    if (newPosition)
        *newPosition = target;
    return oqa::sOk;
}

}  // namespace fc::host
