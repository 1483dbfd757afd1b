/*
 * Reads a descriptor once from its current offset, copying the leading bytes to the caller's head
 * buffer and passing each block to the requested OpenSSL digests. The digest contexts are made
 * before the first read, so a setup failure leaves the offset unmoved. After the loop, each
 * context is finalized into lowercase hex.
 */
#include "host/fileinfo/file_hashes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace fc::host {
namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// OpenSSL 3 goes on after setting up its default context failed (out of memory), and the
// next digest then locks a lock that was never made. Asking for that context first turns
// the failure, which OpenSSL does remember, into an error here.
bool OpenSslReady() noexcept {
    return OPENSSL_init_crypto(0, nullptr) == 1 && OSSL_LIB_CTX_get0_global_default() != nullptr;
}

DigestContext NewDigest(const EVP_MD* type) {
    if (!OpenSslReady())
        return nullptr;
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1)
        return nullptr;
    return context;
}

std::string HexDigest(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first, so byte 0xA3 becomes "a3" and a 16-byte MD5 gives 32 characters.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

}  // namespace

std::optional<FileHashes> HashFile(int fd, std::span<std::uint8_t> head, std::size_t& headSize,
                                   HashRequest request) {
    headSize = 0;
    const DigestContext md5 = request.md5 ? NewDigest(EVP_md5()) : nullptr;
    const DigestContext sha256 = request.sha256 ? NewDigest(EVP_sha256()) : nullptr;
    if ((request.md5 && !md5) || (request.sha256 && !sha256)) {
        // OpenSSL reports through its own error queue, so errno is set here for callers that build
        // their error from it.
        errno = ENOMEM;
        return std::nullopt;
    }
    const bool wholeFile = request.md5 || request.sha256;
    std::vector<std::uint8_t> buffer(wholeFile ? 1 << 16 : head.size());
    for (;;) {
        // Without digests, each read asks only for what the head still lacks: after 1000 bytes
        // into a 4096-byte head, the next asks for 3096, and a full head ends the loop. With
        // digests, it runs to end of file.
        const std::size_t wanted = wholeFile ? buffer.size() : head.size() - headSize;
        if (wanted == 0)
            break;
        const ssize_t got = ::read(fd, buffer.data(), wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        // Drops to zero once the head is full, while later blocks still reach the digests.
        const std::size_t toHead = std::min(size, head.size() - headSize);
        std::copy_n(buffer.data(), toHead, head.data() + headSize);
        headSize += toHead;
        if (md5)
            EVP_DigestUpdate(md5.get(), buffer.data(), size);
        if (sha256)
            EVP_DigestUpdate(sha256.get(), buffer.data(), size);
    }
    return FileHashes{md5 ? HexDigest(md5.get()) : std::string(),
                      sha256 ? HexDigest(sha256.get()) : std::string()};
}

}  // namespace fc::host
