#pragma once
// MD5 and SHA-256 of a file's content in one streamed pass (OpenSSL).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fc::host {

struct FileHashes {
    std::string md5;     // lowercase hex
    std::string sha256;  // lowercase hex
};

// Also hands the first bytes of the file to `head` (up to its size) so that callers read
// the file only once. Nullopt when the file cannot be read; errno tells why.
std::optional<FileHashes> HashFile(int fd, std::span<std::uint8_t> head, std::size_t& headSize);

}  // namespace fc::host
