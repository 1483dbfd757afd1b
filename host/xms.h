#pragma once
// Packing and unpacking of ".xms" files for the host's tools: an ".xms" file is one zstd
// frame that records its content size (and a content checksum). Unpacking goes through
// the same UnpackingIO the module reads with, so it accepts exactly what the module does.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "host/limits.h"

namespace fc::host {

// Packs the file `input` into `output` (replaced whole, or left as it was on failure),
// streaming: neither file is held in memory. `level` is a zstd level from 1 to 19.
// Throws oqa::ResultCodeException whose message names the failing file.
void PackFile(const std::filesystem::path& input, const std::filesystem::path& output,
              int level = kXmsCompressionLevel);
// Unpacks the ".xms" file `input` into `output`, checking the whole frame. Throws as
// PackFile; a faulty frame gives the code of UnpackingIO.
void UnpackFile(const std::filesystem::path& input, const std::filesystem::path& output);
// The ".xms" bytes of `content`.
std::vector<std::uint8_t> PackBytes(std::span<const std::uint8_t> content,
                                    int level = kXmsCompressionLevel);

}  // namespace fc::host
