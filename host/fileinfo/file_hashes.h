#pragma once
// MD5 and SHA-256 of a file's content in one streamed pass (OpenSSL), each only when
// asked for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fc::host {

struct FileHashes {
    std::string md5;     // lowercase hex; empty when not asked for
    std::string sha256;  // lowercase hex; empty when not asked for
};

struct HashRequest {
    bool md5 = true;
    bool sha256 = true;
};

// Also hands the first bytes of the file to `head` (up to its size) so that callers read
// the file only once; with no digest asked for, only the head is read. Nullopt when the
// file cannot be read; errno tells why.
std::optional<FileHashes> HashFile(int fd, std::span<std::uint8_t> head, std::size_t& headSize,
                                   HashRequest request = {});

}  // namespace fc::host
