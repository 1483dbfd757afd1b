/*
 * Turns a result code into fixed English text. GetResultCodeMessage picks a table by the facility
 * bits of the code, and LookupResultMessage finds the entry by binary search, falling back to one
 * shared text. The search depends on each table being in ascending order, which static_asserts
 * check at compile time. The returned views point at string literals, so they stay valid for the
 * whole run and nobody frees them.
 */
#pragma once
// The messages of the result codes, defined in the header so that every host that includes
// the public headers can print them without linking anything. Included by oqa/result.h.
//
// Threads: constants; any thread, at once.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "oqa/object.h"

namespace oqa {

namespace detail {

// The code is unsigned so that entries sort as their hex reads: 0 and 1 come before 0x80000001. As
// signed numbers the failures would be negative and sort ahead of "No error".
struct CodeMessage {
    std::uint32_t code;
    std::string_view message;
};

// Facility 0. Sorted by code.
inline constexpr CodeMessage kGeneralMessages[] = {
    {0x00000000, "No error"},
    {0x00000001, "False"},
    {0x80000001, "Interface not supported"},
    {0x80000040, "Unexpected"},
    {0x80000041, "Out of memory"},
    {0x80000042, "Not supported"},
    {0x80000043, "Not implemented"},
    {0x80000044, "Buffer too small"},
    {0x80000045, "Access denied"},
    {0x80000046, "Invalid argument"},
    {0x80000047, "Bad cast"},
    {0x8000004A, "Not matched"},
    {0x8000004B, "Unspecified error"},
    {0x8000004C, "Not found"},
    {0x8000004D, "Found"},
    {0x8000004F, "Locked"},
    {0x80000050, "Not locked"},
    {0x80000051, "Operation cancelled"},
    {0x80000057, "Method not found"},
    {0x80000058, "Stack is empty"},
    {0x80000059, "Media error"},
    {0x8000005A, "Invalid signature"},
    {0x8000005B, "Invalid version"},
    {0x8000005C, "Invalid size"},
    {0x8000005D, "Invalid type"},
    {0x8000005E, "Out of range"},
    {0x80000062, "Out of space"},
    {0x80000063, "Not ready"},
    {0x80000064, "Less than"},
    {0x80000065, "More than"},
    {0x80000066, "Prohibited"},
    {0x80000067, "Already done"},
    {0x80000068, "Need reboot"},
    {0x80000069, "Bases corrupted"},
    {0x8000006A, "Invalid state"},
    {0x8000006B, "Not initialized"},
    {0x8000006C, "Insufficient resources"},
    {0x80000071, "Invalid result"},
    {0x80000072, "Unknown exception"},
    {0x80000076, "Meta information not found"},
    {0x80000077, "Numerical type overflow"},
    {0x80000078, "File is too big"},
    {0x80000079, "Trace level ok"},
    {0x8000007A, "Trace level prohibited"},
    {0x80000100, "Class not found"},
    {0x80000101, "Settings are required"},
    {0x80000102, "Unexpected settings"},
    {0x80000103, "Wrong settings type"},
    {0x80000104, "Wrong settings revision"},
    {0x80000105, "Settings not found"},
    {0x80000106, "Object is untrusted"},
    {0x80000150, "No current exception"},
    {0x80000151, "Exception has no result code"},
    {0x80000152, "Exception with successful result code"},
    {0x80000180, "Property not found"},
    {0x80000221, "Operation timeout"},
    {0x80000300, "Invalid symbol"},
    {0x80000301, "Non dec symbol"},
    {0x80000302, "Non hex symbol"},
    {0x80000303, "Non base64 symbol"},
    {0x80000310, "Syntax error"},
    {0x80000311, "GUID syntax error"},
    {0x80000312, "OID syntax error"},
    {0x80000313, "DateTime syntax error"},
};

// Facility 1: errors of the operating system that have a code of their own. Sorted by code.
inline constexpr CodeMessage kPlatformMessages[] = {
    {0x80010100, "Unspecified platform error"},
    {0x80010101, "Invalid handle"},
    {0x80010102, "File not found"},
    {0x80010103, "Path not found"},
    {0x80010104, "Sharing violation"},
    {0x80010105, "Already exists"},
    {0x80010106, "Wait abandoned"},
    {0x80010107, "Symbol not found"},
    {0x80010108, "Sxs is incorrect"},
    {0x80010109, "Invalid path name"},
    {0x80010110, "Cannot open an anonymous level security token"},
    {0x80010111, "Password is invalid"},
    {0x80010112, "Module not found"},
    {0x80010113, "System image bad signature"},
    {0x80010114, "Cloud file request aborted"},
    {0x80010115, "Memory mapping failed"},
    {0x80010116, "Network error"},
    {0x80010117, "System image bad format"},
};

// 64 general and 18 platform entries. Adding or removing one has to change this total as well, so
// an entry lost by accident stops the build.
static_assert(std::size(kGeneralMessages) + std::size(kPlatformMessages) == 82);

// Demands strictly rising codes, so a code listed twice is refused just like one out of place. A
// table with no entry or a single one passes, as the loop starts at the second.
constexpr bool IsSortedByCode(std::span<const CodeMessage> table) {
    for (std::size_t i = 1; i < table.size(); ++i)
        if (table[i - 1].code >= table[i].code)
            return false;
    return true;
}
// Without this order the binary search could miss an entry that is present and answer with the
// unknown text; a misplaced line fails to compile instead.
static_assert(IsSortedByCode(kGeneralMessages) && IsSortedByCode(kPlatformMessages));

inline constexpr std::string_view kUnknownResultCode = "Unknown result code";

// Both tables share this search, and the span lets it take arrays of different lengths.
inline std::string_view LookupResultMessage(std::span<const CodeMessage> table,
                                            std::uint32_t code) noexcept {
    // Finds the first entry whose code is not below the wanted one, which need not be the wanted
    // one: 0x80000048 is not listed and lands on 0x8000004A.
    const auto it = std::lower_bound(
        table.begin(), table.end(), code,
        [](const CodeMessage& entry, std::uint32_t value) { return entry.code < value; });
    // The end test has to come before the dereference, since a code above the last entry, such as
    // 0x80000400, yields end(). The equality test then turns a near miss into the unknown text.
    return it != table.end() && it->code == code ? it->message : kUnknownResultCode;
}

}  // namespace detail

inline std::string_view GetResultCodeMessage(result_t code) noexcept {
    // Made unsigned so that the shift brings in zeros and the value compares directly with the
    // table codes.
    const auto value = static_cast<std::uint32_t>(code);
    // The mask drops the failure bit: 0x80010102 shifts to 0x8001 and becomes facility 1. The
    // tables are still searched by the whole value, so 0x00000040 is unknown although 0x80000040
    // is listed.
    switch ((value >> 16) & 0x7FFF) {
        case 0:
            return detail::LookupResultMessage(detail::kGeneralMessages, value);
        case 1:
            return detail::LookupResultMessage(detail::kPlatformMessages, value);
        // Wrapped Win32 errors end here: 0x80070005 has facility 7, which has no table.
        default:
            return detail::kUnknownResultCode;
    }
}

}  // namespace oqa
