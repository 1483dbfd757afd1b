/*
 * Packs files and byte spans into single zstd frames and unpacks such files, throwing on failure.
 * Packing records the content size in the frame header, which UnpackingIO::Create demands, so the
 * size must be known before compression starts. The file functions stream through fixed buffers
 * into an AtomicFileWriter and call Commit last, after the input has been processed to its end.
 */
#include "host/xms.h"

#include <zstd.h>

#include <memory>
#include <new>
#include <string>

#include "framework/check.h"
#include "framework/exception.h"
#include "host/atomic_file_writer.h"
#include "host/failure_text.h"
#include "host/file_io.h"
#include "host/unpacking_io.h"

namespace fc::host {
namespace {

struct ContextDeleter {
    void operator()(ZSTD_CCtx* context) const noexcept { ZSTD_freeCCtx(context); }
};
using CompressionContext = std::unique_ptr<ZSTD_CCtx, ContextDeleter>;

[[noreturn]] void Throw(const std::string& what, const std::filesystem::path& path,
                        oqa::result_t code) {
    OQA_THROW_CODE_MSG(code, WithResult(what + " '" + path.string() + "'", code));
}

// A context that writes the content size and a checksum into the frame.
CompressionContext MakeContext(int level, unsigned long long contentSize) {
    // Narrower than zstd's own range: 0, which zstd takes as its default level, and negative
    // levels are refused too.
    if (level < 1 || level > 19)
        OQA_THROW_CODE_MSG(
            oqa::eInvalidArgument,
            WithResult("Packing level " + std::to_string(level) + " is outside 1..19",
                       oqa::eInvalidArgument));
    CompressionContext context(ZSTD_createCCtx());
    if (!context)
        throw std::bad_alloc();
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    // The size goes into the header, which comes first, so it is pledged before any data;
    // streaming fails if the data turn out longer or shorter.
    ZSTD_CCtx_setPledgedSrcSize(context.get(), contentSize);
    return context;
}

void CheckIo(oqa::result_t code, const char* what, const std::filesystem::path& path) {
    if (OQA_FAILED(code))
        Throw(what, path, code);
}

}  // namespace

void PackFile(const std::filesystem::path& input, const std::filesystem::path& output, int level) {
    oqa::Ptr<oqa::IIO> source;
    CheckIo(FileIO::Open(input, source), "Cannot open", input);
    std::uint64_t size = 0;
    CheckIo(source->GetSize(&size), "Cannot read", input);
    const CompressionContext context = MakeContext(level, size);

    AtomicFileWriter writer(output);
    std::vector<std::uint8_t> in(ZSTD_CStreamInSize());
    std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
    for (;;) {
        std::uint32_t got = 0;
        CheckIo(source->Read(in.data(), static_cast<std::uint32_t>(in.size()), &got), "Cannot read",
                input);
        // An empty read marks the end of the input; that pass feeds nothing and only closes the
        // frame. An empty file goes straight there.
        const ZSTD_EndDirective mode = got == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer pending{in.data(), got, 0};
        std::size_t remaining = 0;
        // While feeding, a pass is done once its input is consumed, as the return value is then
        // only a hint. When ending, it is 0 only once everything is flushed.
        do {
            ZSTD_outBuffer chunk{out.data(), out.size(), 0};
            remaining = ZSTD_compressStream2(context.get(), &chunk, &pending, mode);
            // A file that changed size while it was read fails the pledged size here.
            if (ZSTD_isError(remaining))
                Throw("Cannot pack", input, oqa::eInvalidSize);
            writer.Write({out.data(), chunk.pos});
        } while (mode == ZSTD_e_end ? remaining != 0 : pending.pos < pending.size);
        if (mode == ZSTD_e_end)
            break;
    }
    writer.Commit();
}

void UnpackFile(const std::filesystem::path& input, const std::filesystem::path& output) {
    oqa::Ptr<oqa::IIO> packed;
    CheckIo(FileIO::Open(input, packed), "Cannot open", input);
    oqa::Ptr<oqa::IIO> unpacked;
    CheckIo(UnpackingIO::Create(packed.Get(), unpacked), "Cannot unpack", input);

    // Created after the header has been accepted, so a file that is not packed fails before the
    // writer exists.
    AtomicFileWriter writer(output);
    std::vector<std::uint8_t> buffer(ZSTD_DStreamOutSize());
    for (;;) {
        std::uint32_t got = 0;
        CheckIo(unpacked->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got),
                "Cannot unpack", input);
        // The Read that reached the end also checked the frame's tail, so a truncated file throws
        // before Commit.
        if (got == 0)
            break;
        writer.Write({buffer.data(), got});
    }
    writer.Commit();
}

std::vector<std::uint8_t> PackBytes(std::span<const std::uint8_t> content, int level) {
    const CompressionContext context = MakeContext(level, content.size());
    // The worst-case size for this input, so a single call can finish the frame; the vector is cut
    // to the real size afterwards.
    std::vector<std::uint8_t> packed(ZSTD_compressBound(content.size()));
    const std::size_t size =
        ZSTD_compress2(context.get(), packed.data(), packed.size(), content.data(), content.size());
    if (ZSTD_isError(size))
        OQA_THROW_CODE_MSG(
            oqa::eUnexpected,
            WithResult(std::string("Cannot pack: ") + ZSTD_getErrorName(size), oqa::eUnexpected));
    packed.resize(size);
    return packed;
}

}  // namespace fc::host
