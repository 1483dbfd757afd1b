#pragma once
// The kind of a package file, from its name.

#include <cstdint>
#include <string_view>

#include "oqa/result.h"

namespace fc::storage::io_helpers {

enum class FileType : std::uint32_t {
    Unknown = 0,
    Xml = 1,     // plain UTF-8 XML, ".xml"
    Packed = 2,  // XML in the host's packed form, ".xms"
};

// The extension is the text from the last "." of the whole name, compared ignoring the case
// of ASCII letters only. No "." gives 0x80000046; any other extension 0x8000004B. On failure
// `type` is Unknown.
oqa::result_t GetFileType(std::u16string_view fileName, FileType& type) noexcept;

}  // namespace fc::storage::io_helpers
