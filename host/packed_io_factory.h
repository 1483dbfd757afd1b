#pragma once
// Unpacking of packed (".xms") files: zstd frames that record their content size (see
// UnpackingIO). Registered under IPackedIOFactory::ServiceId / Key; answers
// IPackedIOFactory::Id. Thread-safe.

#include "framework/object_model.h"
#include "oqa/data_storage.h"

namespace fc::host {

class PackedIOFactory final : public oqa::Object<PackedIOFactory, oqa::IPackedIOFactory> {
public:
    // *unpacked receives an IO object over the unpacked bytes that keeps a reference to
    // `packed` and reads it from its start. Codes as UnpackingIO::Create.
    oqa::result_t CreateUnsqueezedIoStrict(oqa::IIO* packed, oqa::IIO** unpacked) noexcept override;
};

}  // namespace fc::host
