// Operating-system error numbers to result codes. This is the one place where platform
// error numbers meet the module's codes.

#include <cerrno>
#include <cstdint>

#include "framework/errors.h"

namespace oqa {
namespace {

struct Win32Mapping {
    std::uint32_t error;
    std::uint32_t code;
};

// Several errors share a code, for example 32 and 33 both give 0x80010104, so the mapping can't be
// reversed. The entry for 0 is needed: without it success would fall through to 0x80070000, a
// failure.
constexpr Win32Mapping kWin32Mappings[] = {
    {0, 0x00000000},    {1, 0x80000042},     {2, 0x80010102},    {3, 0x80010103},
    {5, 0x80000045},    {6, 0x80010101},     {8, 0x80000041},    {21, 0x80000063},
    {24, 0x8000005C},   {31, 0x8000004B},    {32, 0x80010104},   {33, 0x80010104},
    {50, 0x80000042},   {53, 0x80010103},    {80, 0x80010105},   {87, 0x80000046},
    {111, 0x80000044},  {112, 0x80000062},   {122, 0x80000044},  {123, 0x80010109},
    {126, 0x80010112},  {127, 0x80010107},   {160, 0x80000046},  {183, 0x80010105},
    {193, 0x80010117},  {234, 0x80000044},   {267, 0x80010103},  {393, 0x80010114},
    {637, 0x80010113},  {995, 0x80000051},   {1168, 0x8000004C}, {1247, 0x80000067},
    {1347, 0x80010110}, {1413, 0x8000005E},  {1450, 0x8000006C}, {1460, 0x80000221},
    {1630, 0x8000005D}, {14001, 0x80010108},
};

constexpr std::uint32_t kWin32Facility = 7;

// Expects a number below 0x10000, which both calls ensure; a larger one would spill into the
// facility bits. Numbers not in the table keep their value inside the code: 17 becomes 0x80070011.
result_t FromErrorNumber(std::uint32_t error) noexcept {
    for (const Win32Mapping& mapping : kWin32Mappings)
        if (mapping.error == error)
            return Code(mapping.code);
    return Code(0x80070000u | error);
}

}  // namespace

// Accepts a plain error number or a complete 32-bit code that wraps one. Both 5 and 0x80070005
// give 0x80000045.
result_t ResultFromWin32Error(std::uint32_t error) noexcept {
    if (error < 0x10000)
        return FromErrorNumber(error);
    const result_t code = Code(error);
    if (OQA_SUCCEEDED(code))
        return sOk;
    // The mask drops the top bit, so 0x8007 compares as 7. A failure of another facility, such as
    // 0x80004005, has no error number to extract and ends in the general code below.
    if (((error >> 16) & 0x7FFF) == kWin32Facility)
        return FromErrorNumber(error & 0xFFFF);
    return eUnspecifiedPlatformError;
}

// The result is a plain number meant for ResultFromWin32Error. Some results, such as 206, are not
// in the table above and come out of it as 0x800700CE.
std::uint32_t Win32ErrorFromErrno(int error) noexcept {
    switch (error) {
        case 0:
            return 0;
        case ENOSYS:
            return 1;  // ERROR_INVALID_FUNCTION
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return 2;  // ERROR_FILE_NOT_FOUND
        case ENOTDIR:
        case ELOOP:
            return 3;  // ERROR_PATH_NOT_FOUND
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return 5;  // ERROR_ACCESS_DENIED
        case EBADF:
            return 6;  // ERROR_INVALID_HANDLE
        case ENOMEM:
            return 8;  // ERROR_NOT_ENOUGH_MEMORY
        case EXDEV:
            return 17;  // ERROR_NOT_SAME_DEVICE
        case EBUSY:
        case ETXTBSY:
            return 32;  // ERROR_SHARING_VIOLATION
        // On Linux EWOULDBLOCK equals EAGAIN, and ENOTSUP equals EOPNOTSUPP, so adding either as a
        // label would be a duplicate case and fail to compile.
        case EAGAIN:
            return 33;  // ERROR_LOCK_VIOLATION: a lock that cannot be had at once
        case EOPNOTSUPP:
            return 50;  // ERROR_NOT_SUPPORTED
        case EEXIST:
            return 80;  // ERROR_FILE_EXISTS
        case EINVAL:
            return 87;  // ERROR_INVALID_PARAMETER
        case ENOSPC:
        case EDQUOT:
            return 112;  // ERROR_DISK_FULL
        case ENOTEMPTY:
            return 145;  // ERROR_DIR_NOT_EMPTY
        case ENOEXEC:
            return 193;  // ERROR_BAD_EXE_FORMAT
        case ENAMETOOLONG:
            return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EFBIG:
            return 223;  // ERROR_FILE_TOO_LARGE
        case EOVERFLOW:
            return 534;  // ERROR_ARITHMETIC_OVERFLOW
        case EINTR:
        case ECANCELED:
            return 995;  // ERROR_OPERATION_ABORTED
        case EIO:
            return 1117;  // ERROR_IO_DEVICE
        case ETIMEDOUT:
            return 1460;  // ERROR_TIMEOUT
        default:
            return 31;  // ERROR_GEN_FAILURE: no Win32 number of the same meaning
    }
}

}  // namespace oqa
