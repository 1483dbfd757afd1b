#pragma once
// The IO object over the unpacked bytes of a packed (".xms") file: one zstd frame whose
// header records the content size. The bytes are decoded as they are read, never held
// whole; a seek backwards restarts the frame, a seek forwards decodes and skips. Every
// fault of the frame is a failure code of the Read that meets it, and the Read that
// reaches the end of the content also checks that the frame ends there, with nothing
// after it. Used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include <zstd.h>

#include "framework/object_model.h"
#include "oqa/data_storage.h"

namespace fc::host {

// Codes of packed files.
inline constexpr oqa::result_t kXmsNotPacked = oqa::eInvalidSignature;  // not a zstd frame
inline constexpr oqa::result_t kXmsNoContentSize = oqa::eInvalidSize;   // size not recorded
inline constexpr oqa::result_t kXmsCorrupted = oqa::eBasesCorrupted;    // bad or trailing data
inline constexpr oqa::result_t kXmsTooDemanding = oqa::eInsufficientResources;  // window too large

class UnpackingIO final : public oqa::Object<UnpackingIO, oqa::IIO> {
public:
    // Reads the frame header of `packed` (from its start) and gives the unpacking IO
    // object, standing at position 0. Not a zstd frame (or a skippable one):
    // 0x8000005A; a frame header that records no content size: 0x8000005C; a header cut
    // short: 0x80000069.
    static oqa::result_t Create(oqa::IIO* packed, oqa::Ptr<oqa::IIO>& unpacked) noexcept;

    UnpackingIO(oqa::Ptr<oqa::IIO> packed, std::uint64_t contentSize);

    // Fills the buffer unless the end of the content comes first. Corrupted or truncated
    // data, content longer than recorded, or bytes after the frame: 0x80000069; a frame
    // that needs a larger window than this host allows: 0x8000006C. A failure is final:
    // every later Read returns it again.
    oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) noexcept override;
    // 0x80000042: unpacked content is read-only.
    oqa::result_t Write(const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) noexcept override;
    // Any origin, to a target within [0, content size]; the decoding moves lazily, at the
    // next Read.
    oqa::result_t Seek(oqa::storage::SeekOrigin origin, std::int64_t offset,
                       std::uint64_t* newPosition) noexcept override;
    oqa::result_t GetPos(std::uint64_t* position) noexcept override;
    // The content size recorded in the frame header.
    oqa::result_t GetSize(std::uint64_t* size) noexcept override;

private:
    struct StreamDeleter {
        void operator()(ZSTD_DStream* stream) const noexcept { ZSTD_freeDStream(stream); }
    };

    oqa::result_t Restart() noexcept;
    oqa::result_t MoveTo(std::uint64_t target) noexcept;
    // Decodes exactly `count` bytes into `out`.
    oqa::result_t Decode(std::uint8_t* out, std::size_t count) noexcept;
    // After the last content byte: the frame must end, and nothing may follow it.
    oqa::result_t FinishFrame() noexcept;
    oqa::result_t Refill(bool& endOfInput) noexcept;
    oqa::result_t Fail(oqa::result_t code) noexcept;

    oqa::Ptr<oqa::IIO> m_packed;
    const std::uint64_t m_contentSize;
    std::unique_ptr<ZSTD_DStream, StreamDeleter> m_stream;
    std::vector<std::uint8_t> m_input;
    ZSTD_inBuffer m_in{nullptr, 0, 0};
    std::vector<std::uint8_t> m_skip;
    std::uint64_t m_decoded = 0;   // content bytes produced since the last restart
    std::uint64_t m_position = 0;  // where the next Read starts
    bool m_frameEnded = false;
    bool m_frameChecked = false;
    oqa::result_t m_failure = oqa::sOk;
};

}  // namespace fc::host
