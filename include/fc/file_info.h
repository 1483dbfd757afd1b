#pragma once
// The descriptions of a file that a host hands to the categorizer, one per version of
// IFileCategorizer: FileInfo (IFileCategorizer) to FileInfo5 (IFileCategorizer5). Each
// version is the previous one followed by its own members. The categorizer copies what
// it needs during the call and keeps no reference to the description.
//
// Every member not set by the caller holds the value the categorizer uses for "not
// known": empty texts, versions with zero components and empty strings, reputation
// status 255, file format and domain 0xFFFFFFFF, signature flags 0, no category ids. A
// member that an older version lacks is treated the same way, so a member left at its
// default and a member the version does not have match rules alike.
//
// Texts are compared case-insensitively (full Unicode case folding); the components of
// versions, the numbers, the flag and the category ids are compared as given.
//
// Threads: a description is only read, and only during the call; calls on other threads
// may read the same description at once, but it must not change while one runs.

#include <cstdint>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/expression.h"

namespace fc {

// Reputation status, file format and domain of a file the caller knows nothing about.
inline constexpr std::uint32_t kUnknownRepStatus = 255;
inline constexpr std::uint32_t kUnknownFileFormat = 0xFFFFFFFF;
inline constexpr std::uint32_t kUnknownDomain = 0xFFFFFFFF;

struct FileInfo {
    std::u16string vendorName;
    std::u16string productName;
    std::u16string fileName;
    VersionValue fileVersion;
    VersionValue productVersion;
    VersionValue osVersion;
    std::u16string hash;  // the "MD5" / "Hash" field
    std::u16string filePath;
    // 0 is false, any other value true (tested by rules with the file-flag expression).
    std::uint8_t fileFlag = 0;
};

struct FileInfo2 : FileInfo {
    std::u16string certificateThumbprint;
    std::u16string certificatePublicKey;
    std::u16string certificateIssuer;
    std::u16string certificateSerial;
    std::u16string packageName;
    std::u16string marketCategory;
};

struct FileInfo3 : FileInfo2 {
    std::u16string certificateSubject;
};

struct FileInfo4 : FileInfo3 {
    std::uint32_t signatureFlags = 0;
    std::uint32_t repStatus = kUnknownRepStatus;
    std::uint32_t fileFormat = kUnknownFileFormat;
    std::u16string md5Hash;     // "File.Md5Hash"
    std::u16string sha256Hash;  // "File.Sha256Hash"
    std::uint32_t domain = kUnknownDomain;
};

struct FileInfo5 : FileInfo4 {
    // The categories the file is already known to belong to, tested by rules with the
    // category expression. Order matters to the categorizer's result cache only.
    std::vector<CategoryId> categoryIds;
};

}  // namespace fc
