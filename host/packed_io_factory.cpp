/*
 * Wraps a packed input in an unpacking IO object, passing failure codes through and setting the
 * caller's pointer only on success, when the reference becomes the caller's to release.
 */
#include "host/packed_io_factory.h"

#include "framework/errors.h"
#include "host/unpacking_io.h"

namespace fc::host {

oqa::result_t PackedIOFactory::CreateUnsqueezedIoStrict(oqa::IIO* packed,
                                                        oqa::IIO** unpacked) noexcept try {
    if (!packed || !unpacked)
        return oqa::eInvalidArgument;
    oqa::Ptr<oqa::IIO> io;
    const oqa::result_t code = UnpackingIO::Create(packed, io);
    if (OQA_FAILED(code))
        return code;
    *unpacked = io.Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host
