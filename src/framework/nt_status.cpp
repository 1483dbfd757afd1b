// Native status values to result codes.

#include <cstdint>

#include "framework/errors.h"

namespace oqa {
namespace {

struct StatusMapping {
    std::uint32_t status;
    std::uint32_t code;
};

constexpr StatusMapping kStatusMappings[] = {
    {0x00000102, 0x80000221}, {0x80000005, 0x80000044}, {0xC0000001, 0x8000004B},
    {0xC0000004, 0x8000005C}, {0xC0000008, 0x80010101}, {0xC000000D, 0x80000046},
    {0xC0000017, 0x80000041}, {0xC000001F, 0x8000005C}, {0xC0000022, 0x80000045},
    {0xC0000023, 0x80000044}, {0xC0000024, 0x8000005D}, {0xC0000033, 0x80010109},
    {0xC0000034, 0x80010102}, {0xC0000035, 0x80010105}, {0xC0000039, 0x80010109},
    {0xC000003A, 0x80010103}, {0xC0000043, 0x80010104}, {0xC000007A, 0x80010107},
    {0xC000007B, 0x80010117}, {0xC000007F, 0x80000062}, {0xC000009A, 0x8000006C},
    {0xC00000A3, 0x80000063}, {0xC00000BB, 0x80000042}, {0xC0000135, 0x80010112},
    {0xC0000138, 0x80010107}, {0xC0000139, 0x80010107}, {0xC0000206, 0x8000005C},
    {0xC0000225, 0x8000004C}, {0xC0000240, 0x80000051}, {0xC0000262, 0x80010107},
    {0xC0000263, 0x80010107}, {0xC00002D1, 0x80010113}, {0xC000CF16, 0x80010114},
};

// STATUS_INVALID_PARAMETER_1 .. STATUS_INVALID_PARAMETER_12.
constexpr std::uint32_t kFirstInvalidParameter = 0xC00000EF;
constexpr std::uint32_t kLastInvalidParameter = 0xC00000FA;

struct StatusToError {
    std::uint32_t status;
    std::uint32_t error;
};

// The status-to-error conversion for statuses outside the table above, as the platform
// defines it for the statuses a file call can report. Statuses not listed here get
// ERROR_MR_MID_NOT_FOUND, as the platform gives for a status it does not know.
constexpr StatusToError kStatusToError[] = {
    {0x80000006, 18},    // STATUS_NO_MORE_FILES -> ERROR_NO_MORE_FILES
    {0x8000001A, 259},   // STATUS_NO_MORE_ENTRIES -> ERROR_NO_MORE_ITEMS
    {0xC0000002, 1},     // STATUS_NOT_IMPLEMENTED -> ERROR_INVALID_FUNCTION
    {0xC0000005, 998},   // STATUS_ACCESS_VIOLATION -> ERROR_NOACCESS
    {0xC0000006, 999},   // STATUS_IN_PAGE_ERROR -> ERROR_SWAPERROR
    {0xC000000E, 2},     // STATUS_NO_SUCH_DEVICE -> ERROR_FILE_NOT_FOUND
    {0xC000000F, 2},     // STATUS_NO_SUCH_FILE -> ERROR_FILE_NOT_FOUND
    {0xC0000010, 1},     // STATUS_INVALID_DEVICE_REQUEST -> ERROR_INVALID_FUNCTION
    {0xC0000011, 38},    // STATUS_END_OF_FILE -> ERROR_HANDLE_EOF
    {0xC0000044, 1816},  // STATUS_QUOTA_EXCEEDED -> ERROR_NOT_ENOUGH_QUOTA
    {0xC0000054, 33},    // STATUS_FILE_LOCK_CONFLICT -> ERROR_LOCK_VIOLATION
    {0xC0000055, 33},    // STATUS_LOCK_NOT_GRANTED -> ERROR_LOCK_VIOLATION
    {0xC0000056, 5},     // STATUS_DELETE_PENDING -> ERROR_ACCESS_DENIED
    {0xC00000BA, 5},     // STATUS_FILE_IS_A_DIRECTORY -> ERROR_ACCESS_DENIED
    {0xC0000101, 145},   // STATUS_DIRECTORY_NOT_EMPTY -> ERROR_DIR_NOT_EMPTY
    {0xC0000103, 267},   // STATUS_NOT_A_DIRECTORY -> ERROR_DIRECTORY
    {0xC0000120, 995},   // STATUS_CANCELLED -> ERROR_OPERATION_ABORTED
    {0xC0000121, 5},     // STATUS_CANNOT_DELETE -> ERROR_ACCESS_DENIED
    {0xC0000185, 1117},  // STATUS_IO_DEVICE_ERROR -> ERROR_IO_DEVICE
};
constexpr std::uint32_t kErrorMrMidNotFound = 317;

std::uint32_t Win32ErrorFromNtStatus(std::uint32_t status) noexcept {
    // Win32 errors wrapped as statuses carry the number in their low 16 bits.
    if ((status & 0xFFFF0000) == 0xC0070000)
        return status & 0xFFFF;
    for (const StatusToError& entry : kStatusToError)
        if (entry.status == status)
            return entry.error;
    return kErrorMrMidNotFound;
}

}  // namespace

result_t ResultFromNtStatus(std::uint32_t status) noexcept {
    for (const StatusMapping& mapping : kStatusMappings)
        if (mapping.status == status)
            return Code(mapping.code);
    if (status >= kFirstInvalidParameter && status <= kLastInvalidParameter)
        return eInvalidArgument;
    if (OQA_SUCCEEDED(Code(status)))
        return sOk;
    return Code(0x80070000u | (Win32ErrorFromNtStatus(status) & 0xFFFF));
}

}  // namespace oqa
