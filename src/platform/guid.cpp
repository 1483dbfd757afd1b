/*
 * Fills 16 bytes from the kernel's random source, then overwrites the six bits that mark a version
 * 4 GUID.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "framework/check.h"
#include "platform/platform_error.h"

namespace fc::storage {

GuidBytes NewGuid() {
    GuidBytes guid{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is filled.
    while (filled < guid.size()) {
        const ssize_t got = ::getrandom(guid.data() + filled, guid.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            OQA_CHECK(LastPlatformError());
        }
        filled += static_cast<std::size_t>(got);
    }
    // For example, 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    guid[6] = static_cast<std::uint8_t>((guid[6] & 0x0F) | 0x40);  // Data3's high nibble
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);  // first byte of Data4
    return guid;
}

}  // namespace fc::storage
