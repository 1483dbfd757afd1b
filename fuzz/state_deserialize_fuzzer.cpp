// The host serializer decoding a saved categorizer state (CategorizerState2) from arbitrary
// bytes. When the first input byte is odd the rest gets its trailing checksum recomputed,
// so the decoder's field checks are reached and not only its checksum check; a state that
// decodes is encoded again and must decode to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fc/file_categorizer.h"
#include "host/crc32.h"
#include "host/serializer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const oqa::Ptr<fc::host::Serializer> serializer =
        oqa::MakeObject<fc::host::Serializer>();
    if (size == 0)
        return 0;

    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= 4) {
        const std::uint32_t crc = fc::host::Crc32({bytes.data(), bytes.size() - 4});
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }

    fc::CategorizerState2 state;
    if (serializer->Deserialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &state,
                                &fc::kCategorizerState2Descriptor) != oqa::sOk)
        return 0;

    std::uint32_t encodedSize = 0;
    if (serializer->GetSerializedSize(&state, &fc::kCategorizerState2Descriptor, &encodedSize) !=
        oqa::sOk)
        std::abort();
    std::vector<std::uint8_t> encoded(encodedSize);
    std::uint32_t written = 0;
    if (serializer->SerializeTo(&state, &fc::kCategorizerState2Descriptor, encoded.data(),
                                encodedSize, &written) != oqa::sOk ||
        written != encodedSize)
        std::abort();
    fc::CategorizerState2 again;
    if (serializer->Deserialize(encoded.data(), written, &again,
                                &fc::kCategorizerState2Descriptor) != oqa::sOk ||
        again.filePath != state.filePath || again.contentId != state.contentId)
        std::abort();
    return 0;
}
