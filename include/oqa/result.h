/*
 * Defines result codes as signed 32-bit constants whose sign alone tells failure from success. The
 * constants are written as unsigned hex and pass through Code, which turns the top bit into the
 * sign that OQA_SUCCEEDED and OQA_FAILED test. The message function is declared here and defined
 * by the header included at the end, which takes result_t from oqa/object.h and so needs nothing
 * from this one.
 */
#pragma once
// Result codes: negative is failure, 0 success, 1 "False" (a success that answers no).
// Bits 30..16 hold the facility: 0 general, 1 platform, 7 wrapped Win32 error numbers.
//
// Threads: constants and pure functions; any thread, at once.

#include <cstdint>
#include <string_view>

#include "oqa/object.h"

// The cast comes first because an unsigned value is never below zero: 0x80000001 left unsigned
// would pass as a success. sFalse (1) passes too, so a caller that needs a "yes" has to compare
// with sOk.
#define OQA_SUCCEEDED(code) (static_cast<::oqa::result_t>(code) >= 0)
// The exact complement of OQA_SUCCEEDED: 0 and 1 give false here, and a code with the top bit set
// gives true.
#define OQA_FAILED(code) (static_cast<::oqa::result_t>(code) < 0)

namespace oqa {

// Keeps the bits and changes only the type: 0x80000001 becomes -2147483647. Being constexpr, it
// lets the constants below serve as case labels and in static_assert.
constexpr result_t Code(std::uint32_t value) {
    return static_cast<result_t>(value);
}

inline constexpr result_t sOk = 0;
// Passes OQA_SUCCEEDED, so a loop over IEnumerator::MoveNext has to compare with sOk; testing for
// success alone would not stop it after the last element.
inline constexpr result_t sFalse = 1;
inline constexpr result_t eNoInterface = Code(0x80000001);
inline constexpr result_t eUnexpected = Code(0x80000040);
inline constexpr result_t eOutOfMemory = Code(0x80000041);
inline constexpr result_t eNotSupported = Code(0x80000042);
inline constexpr result_t eNotImplemented = Code(0x80000043);
inline constexpr result_t eBufferTooSmall = Code(0x80000044);
inline constexpr result_t eAccessDenied = Code(0x80000045);
inline constexpr result_t eInvalidArgument = Code(0x80000046);
inline constexpr result_t eBadCast = Code(0x80000047);
inline constexpr result_t eNotMatched = Code(0x8000004A);
inline constexpr result_t eUnspecified = Code(0x8000004B);
inline constexpr result_t eNotFound = Code(0x8000004C);
inline constexpr result_t eFound = Code(0x8000004D);
inline constexpr result_t eStackIsEmpty = Code(0x80000058);
inline constexpr result_t eInvalidSignature = Code(0x8000005A);
inline constexpr result_t eInvalidVersion = Code(0x8000005B);
inline constexpr result_t eInvalidSize = Code(0x8000005C);
inline constexpr result_t eInvalidType = Code(0x8000005D);
inline constexpr result_t eOutOfRange = Code(0x8000005E);
inline constexpr result_t eOutOfSpace = Code(0x80000062);
inline constexpr result_t eNotReady = Code(0x80000063);
inline constexpr result_t eBasesCorrupted = Code(0x80000069);
inline constexpr result_t eInvalidState = Code(0x8000006A);
inline constexpr result_t eNotInitialized = Code(0x8000006B);
inline constexpr result_t eInsufficientResources = Code(0x8000006C);
inline constexpr result_t eUnknownException = Code(0x80000072);
inline constexpr result_t eTraceLevelProhibited = Code(0x8000007A);
inline constexpr result_t eClassNotFound = Code(0x80000100);
inline constexpr result_t eSettingsRequired = Code(0x80000101);
inline constexpr result_t eNoCurrentException = Code(0x80000150);
inline constexpr result_t eExceptionWithoutResult = Code(0x80000151);
inline constexpr result_t eExceptionWithSuccess = Code(0x80000152);
// From here the facility bits are 1: 0x80010100 shifted right by 16 and masked with 0x7FFF gives
// 1, which sends the message lookup to the platform table.
inline constexpr result_t eUnspecifiedPlatformError = Code(0x80010100);
inline constexpr result_t eInvalidHandle = Code(0x80010101);
inline constexpr result_t eFileNotFound = Code(0x80010102);
inline constexpr result_t ePathNotFound = Code(0x80010103);
inline constexpr result_t eSharingViolation = Code(0x80010104);
inline constexpr result_t eAlreadyExists = Code(0x80010105);
inline constexpr result_t eInvalidPathName = Code(0x80010109);
inline constexpr result_t eModuleNotFound = Code(0x80010112);
// Stands out of numeric order, which is harmless here: unlike the message tables, nothing searches
// this list.
inline constexpr result_t eSymbolNotFound = Code(0x80010107);
inline constexpr result_t eMemoryMappingFailed = Code(0x80010115);

// The message of a code ("Unknown result code" for codes outside the table). Never fails;
// the text is static. Defined inline in oqa/result_messages.h, so it needs no library.
inline std::string_view GetResultCodeMessage(result_t code) noexcept;

}  // namespace oqa

#include "oqa/result_messages.h"
