#include "host/fileinfo/file_hashes.h"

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

DigestContext NewDigest(const EVP_MD* type) {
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
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

}  // namespace

std::optional<FileHashes> HashFile(int fd, std::span<std::uint8_t> head, std::size_t& headSize) {
    headSize = 0;
    const DigestContext md5 = NewDigest(EVP_md5());
    const DigestContext sha256 = NewDigest(EVP_sha256());
    if (!md5 || !sha256) {
        errno = ENOMEM;
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        const std::size_t toHead = std::min(size, head.size() - headSize);
        std::copy_n(buffer.data(), toHead, head.data() + headSize);
        headSize += toHead;
        EVP_DigestUpdate(md5.get(), buffer.data(), size);
        EVP_DigestUpdate(sha256.get(), buffer.data(), size);
    }
    return FileHashes{HexDigest(md5.get()), HexDigest(sha256.get())};
}

}  // namespace fc::host
