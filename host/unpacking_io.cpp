/*
 * Presents the content of one zstd frame as a seekable read-only stream. Create checks the frame
 * header and builds the object; Seek only changes m_position, and the next Read has MoveTo bring
 * the decoder there, Decode fill the buffer and, at the content's end, FinishFrame check the rest.
 * m_decoded tracks where the decoder stands and m_position where the caller does, so the two may
 * differ between calls. Failures met while decoding go through Fail, which makes them permanent.
 */
#include "host/unpacking_io.h"

#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <new>

#include "framework/errors.h"
#include "host/limits.h"
#include "host/stream_seek.h"

namespace fc::host {
namespace {

// The longest zstd frame header; enough to learn the content size.
constexpr std::size_t kFrameHeaderMaxBytes = 18;
constexpr std::size_t kMagicBytes = 4;
constexpr std::uint32_t kZstdFrameMagic = 0xFD2FB528;

oqa::result_t CodeOfZstdError(std::size_t error) noexcept {
    switch (ZSTD_getErrorCode(error)) {
        case ZSTD_error_memory_allocation:
            return oqa::eOutOfMemory;
        case ZSTD_error_frameParameter_windowTooLarge:
            return kXmsTooDemanding;
        default:
            return kXmsCorrupted;
    }
}

// Loops because one Read may return fewer bytes than asked; `got` below `count` on success means
// the input has ended.
oqa::result_t ReadFully(oqa::IIO* io, std::uint8_t* out, std::uint32_t count,
                        std::uint32_t& got) noexcept {
    got = 0;
    while (got < count) {
        std::uint32_t step = 0;
        const oqa::result_t code = io->Read(out + got, count - got, &step);
        if (OQA_FAILED(code))
            return code;
        if (step == 0)
            break;
        got += step;
    }
    return oqa::sOk;
}

}  // namespace

oqa::result_t UnpackingIO::Create(oqa::IIO* packed, oqa::Ptr<oqa::IIO>& unpacked) noexcept try {
    if (!packed)
        return oqa::eInvalidArgument;
    oqa::result_t code = packed->Seek(oqa::storage::SeekOrigin::Begin, 0, nullptr);
    if (OQA_FAILED(code))
        return code;
    std::array<std::uint8_t, kFrameHeaderMaxBytes> header{};
    std::uint32_t got = 0;
    // A file shorter than the header buffer is no failure here; the checks below work with the
    // `got` bytes there are.
    code = ReadFully(packed, header.data(), header.size(), got);
    if (OQA_FAILED(code))
        return code;

    if (got < kMagicBytes)
        return kXmsNotPacked;
    // Little-endian: the bytes 28 B5 2F FD give 0xFD2FB528. The top byte is cast first because
    // 0xFD << 24 does not fit a signed int.
    const std::uint32_t magic =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    // A skippable frame carries no content: only a regular frame is a packed file.
    if (magic != kZstdFrameMagic)
        return kXmsNotPacked;
    const unsigned long long contentSize = ZSTD_getFrameContentSize(header.data(), got);
    if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN)
        return kXmsNoContentSize;
    if (contentSize == ZSTD_CONTENTSIZE_ERROR)
        return kXmsCorrupted;

    auto io = oqa::MakeObject<UnpackingIO>(oqa::Ptr<oqa::IIO>(packed), contentSize);
    // Reading the header moved `packed`, so the decoder must begin again from its first byte.
    code = io->Restart();
    if (OQA_FAILED(code))
        return code;
    unpacked = std::move(io);
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

UnpackingIO::UnpackingIO(oqa::Ptr<oqa::IIO> packed, std::uint64_t contentSize)
    : m_packed(std::move(packed)),
      m_contentSize(contentSize),
      m_stream(ZSTD_createDStream()),
      m_input(kXmsInputChunkBytes) {
    if (!m_stream)
        throw std::bad_alloc();
}

oqa::result_t UnpackingIO::Fail(oqa::result_t code) noexcept {
    m_failure = code;
    return code;
}

oqa::result_t UnpackingIO::Restart() noexcept {
    // The reset also clears parameters, so the window limit has to be set after it, on every
    // restart.
    std::size_t rc = ZSTD_DCtx_reset(m_stream.get(), ZSTD_reset_session_and_parameters);
    if (!ZSTD_isError(rc))
        rc = ZSTD_DCtx_setParameter(m_stream.get(), ZSTD_d_windowLogMax, kXmsMaxWindowLog);
    if (ZSTD_isError(rc))
        return Fail(CodeOfZstdError(rc));
    const oqa::result_t code = m_packed->Seek(oqa::storage::SeekOrigin::Begin, 0, nullptr);
    if (OQA_FAILED(code))
        return Fail(code);
    // Input still buffered belongs to the old position and is dropped.
    m_in = {m_input.data(), 0, 0};
    m_decoded = 0;
    m_frameEnded = false;
    m_frameChecked = false;
    return oqa::sOk;
}

oqa::result_t UnpackingIO::Refill(bool& endOfInput) noexcept {
    std::uint32_t got = 0;
    const oqa::result_t code =
        ReadFully(m_packed.Get(), m_input.data(), static_cast<std::uint32_t>(m_input.size()), got);
    if (OQA_FAILED(code))
        return Fail(code);
    m_in = {m_input.data(), got, 0};
    endOfInput = got == 0;
    return oqa::sOk;
}

oqa::result_t UnpackingIO::Decode(std::uint8_t* out, std::size_t count) noexcept {
    std::size_t produced = 0;
    // Each pass may stop early, for instance at the end of the input chunk, so the loop runs until
    // `count` bytes are out or the frame fails.
    while (produced < count) {
        // The frame ended before the content size it recorded.
        if (m_frameEnded)
            return Fail(kXmsCorrupted);
        if (m_in.pos == m_in.size) {
            bool endOfInput = false;
            const oqa::result_t code = Refill(endOfInput);
            if (OQA_FAILED(code))
                return code;
            if (endOfInput)
                return Fail(kXmsCorrupted);
        }
        // Capped at what is still wanted, so m_decoded never passes the caller's target; surplus
        // stays inside the decoder.
        ZSTD_outBuffer output{out + produced, count - produced, 0};
        const std::size_t inputBefore = m_in.pos;
        const std::size_t rc = ZSTD_decompressStream(m_stream.get(), &output, &m_in);
        if (ZSTD_isError(rc))
            return Fail(CodeOfZstdError(rc));
        // Neither input consumed nor output produced: another pass would loop forever.
        if (output.pos == 0 && m_in.pos == inputBefore && rc != 0)
            return Fail(kXmsCorrupted);
        produced += output.pos;
        m_decoded += output.pos;
        // zstd returns 0 only once the frame is fully decoded and flushed.
        m_frameEnded = rc == 0;
    }
    return oqa::sOk;
}

oqa::result_t UnpackingIO::FinishFrame() noexcept {
    // The frame may still hold its last block header or checksum, which produce no output.
    while (!m_frameEnded) {
        if (m_in.pos == m_in.size) {
            bool endOfInput = false;
            const oqa::result_t code = Refill(endOfInput);
            if (OQA_FAILED(code))
                return code;
            if (endOfInput)
                return Fail(kXmsCorrupted);
        }
        // One byte of room is enough to show that the frame holds more than its recorded size.
        std::uint8_t sink = 0;
        ZSTD_outBuffer output{&sink, 1, 0};
        const std::size_t inputBefore = m_in.pos;
        const std::size_t rc = ZSTD_decompressStream(m_stream.get(), &output, &m_in);
        if (ZSTD_isError(rc))
            return Fail(CodeOfZstdError(rc));
        // Content beyond the recorded size.
        if (output.pos != 0)
            return Fail(kXmsCorrupted);
        if (m_in.pos == inputBefore && rc != 0)
            return Fail(kXmsCorrupted);
        m_frameEnded = rc == 0;
    }
    // Trailing bytes may sit in the current chunk or still be unread, so both are checked: first
    // the chunk, then one more refill that must find nothing.
    if (m_in.pos != m_in.size)
        return Fail(kXmsCorrupted);
    bool endOfInput = false;
    const oqa::result_t code = Refill(endOfInput);
    if (OQA_FAILED(code))
        return code;
    if (!endOfInput)
        return Fail(kXmsCorrupted);
    m_frameChecked = true;
    return oqa::sOk;
}

oqa::result_t UnpackingIO::MoveTo(std::uint64_t target) noexcept {
    // The decoder cannot step back. With 500 bytes decoded and a target of 200, the frame restarts
    // and 200 bytes are decoded and discarded; a target of 700 discards just the next 200.
    if (target < m_decoded) {
        const oqa::result_t code = Restart();
        if (OQA_FAILED(code))
            return code;
    }
    if (target > m_decoded && m_skip.empty())
        m_skip.resize(kXmsSkipChunkBytes);
    while (m_decoded < target) {
        const auto step =
            static_cast<std::size_t>(std::min<std::uint64_t>(target - m_decoded, m_skip.size()));
        const oqa::result_t code = Decode(m_skip.data(), step);
        if (OQA_FAILED(code))
            return code;
    }
    return oqa::sOk;
}

oqa::result_t UnpackingIO::Read(void* buffer, std::uint32_t bytesToRead,
                                std::uint32_t* bytesRead) noexcept try {
    if (!bytesRead || (!buffer && bytesToRead > 0))
        return oqa::eInvalidArgument;
    if (OQA_FAILED(m_failure))
        return m_failure;
    oqa::result_t code = MoveTo(m_position);
    if (OQA_FAILED(code))
        return code;
    // Seek keeps m_position within the content, so the subtraction cannot wrap. At position 900 of
    // 1000, a request for 300 bytes becomes 100, and at 1000 it becomes 0.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytesToRead, m_contentSize - m_position));
    code = Decode(static_cast<std::uint8_t*>(buffer), count);
    if (OQA_FAILED(code))
        return code;
    // Also reached with a count of 0, so empty content has its frame checked by the first Read.
    if (m_decoded == m_contentSize && !m_frameChecked) {
        code = FinishFrame();
        if (OQA_FAILED(code))
            return code;
    }
    m_position += count;
    *bytesRead = count;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t UnpackingIO::Write(const void*, std::uint32_t, std::uint32_t*) noexcept try {
    return oqa::eNotSupported;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t UnpackingIO::Seek(oqa::storage::SeekOrigin origin, std::int64_t offset,
                                std::uint64_t* newPosition) noexcept try {
    return SeekWithin(origin, offset, m_contentSize, m_position, newPosition);
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t UnpackingIO::GetPos(std::uint64_t* position) noexcept try {
    if (!position)
        return oqa::eInvalidArgument;
    *position = m_position;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

oqa::result_t UnpackingIO::GetSize(std::uint64_t* size) noexcept try {
    if (!size)
        return oqa::eInvalidArgument;
    *size = m_contentSize;
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host
