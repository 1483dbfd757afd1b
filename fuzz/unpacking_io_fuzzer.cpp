// The host's unpacking of packed (".xms") files on arbitrary frames, read the way the
// package reader and the tools read them: a script from the input's tail chooses read
// sizes and seeks (forwards, backwards, from either end), the rest is the packed file.
// A frame that unpacks whole must give the same bytes however it is read.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "host/file_io.h"
#include "host/packed_io_factory.h"
#include "host/unpacking_io.h"

namespace {

// Every content byte read straight through in `chunk`-byte reads; empty on failure.
bool ReadAll(oqa::IIO* io, std::uint32_t chunk, std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        std::uint32_t read = 0;
        if (io->Read(buffer.data(), chunk, &read) != oqa::sOk)
            return false;
        content.insert(content.end(), buffer.begin(), buffer.begin() + read);
        if (read < chunk)
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const oqa::Ptr<fc::host::PackedIOFactory> factory =
        oqa::MakeObject<fc::host::PackedIOFactory>();
    constexpr std::size_t kScriptSize = 32;
    constexpr std::uint64_t kMaxContent = 8u << 20;  // bounds the work of one input
    const std::size_t scriptSize = size < kScriptSize ? size : kScriptSize;
    FuzzedDataProvider script(data + size - scriptSize, scriptSize);
    const std::span<const std::uint8_t> frame(data, size - scriptSize);

    oqa::Ptr<oqa::IIO> packed;
    if (fc::host::FileIO::Open(fuzz::WriteScratchFile("frame.xms", frame), packed) != oqa::sOk)
        std::abort();
    oqa::Ptr<oqa::IIO> unpacked;
    if (factory->CreateUnsqueezedIoStrict(packed.Get(), unpacked.Ref()) != oqa::sOk)
        return 0;
    std::uint64_t contentSize = 0;
    if (unpacked->GetSize(&contentSize) != oqa::sOk || contentSize > kMaxContent)
        return 0;

    const std::uint32_t chunk = script.ConsumeIntegralInRange<std::uint32_t>(1, 70000);
    std::vector<std::uint8_t> first;
    const bool whole = ReadAll(unpacked.Get(), chunk, first);
    if (whole && first.size() != contentSize)
        std::abort();

    // Seeks and reads anywhere, then (when the first pass succeeded) a second straight
    // pass from the start, which must repeat the first.
    for (int step = 0; step < 4 && script.remaining_bytes() > 0; ++step) {
        const auto origin = static_cast<oqa::storage::SeekOrigin>(
            script.ConsumeIntegralInRange<std::uint32_t>(0, 2));
        // Mostly near the content, sometimes anywhere (overflowing sums included).
        const std::int64_t offset = script.ConsumeBool()
                                        ? script.ConsumeIntegral<std::int64_t>()
                                        : script.ConsumeIntegralInRange<std::int64_t>(
                                              -static_cast<std::int64_t>(contentSize) - 2,
                                              static_cast<std::int64_t>(contentSize) + 2);
        std::uint64_t position = 0;
        unpacked->Seek(origin, offset, &position);
        if (unpacked->GetPos(&position) != oqa::sOk)
            std::abort();
        std::vector<std::uint8_t> buffer(script.ConsumeIntegralInRange<std::uint32_t>(0, 5000));
        std::uint32_t read = 0;
        const oqa::result_t result =
            unpacked->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &read);
        if (whole && result != oqa::sOk)
            std::abort();
        if (whole && read > 0 &&
            (position + read > first.size() ||
             !std::equal(buffer.begin(), buffer.begin() + read,
                         first.begin() + static_cast<std::ptrdiff_t>(position))))
            std::abort();
    }
    if (whole) {
        std::uint64_t position = 0;
        std::vector<std::uint8_t> second;
        if (unpacked->Seek(oqa::storage::SeekOrigin::Begin, 0, &position) != oqa::sOk ||
            !ReadAll(unpacked.Get(), chunk, second) || second != first)
            std::abort();
    }
    return 0;
}
