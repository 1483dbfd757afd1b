/*
 * Checks the tables that give result codes their messages and that translate Win32 numbers, NT
 * statuses and errno values into result codes. A code has a failure bit at the top, a facility in
 * the upper half and a number in the lower 16 bits, and the cases vary these parts separately. The
 * rows mix listed values with neighbours and unlisted ones, so the fallback rules are covered as
 * well as the tables.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "framework/errors.h"
#include "oqa/result.h"

namespace fc::testing {
namespace {

struct MessageCase {
    std::uint32_t code;
    std::string_view message;
};

// The whole 32-bit value has to match. The number 0x46 is a general code, but under facility 2, as
// 0x80020046, it is unknown; 0x80010100 has a message and 0x00010100, without the failure bit, has
// none.
TEST(GetResultCodeMessage, LooksUpByFacility) {
    const MessageCase cases[] = {
        {0x00000000, "No error"},
        {0x00000001, "False"},
        {0x00000002, "Unknown result code"},
        {0x80000001, "Interface not supported"},
        {0x80000047, "Bad cast"},
        {0x80000048, "Unknown result code"},  // between "Bad cast" and "Not matched"
        {0x8000004A, "Not matched"},
        {0x8000004C, "Not found"},
        {0x80000152, "Exception with successful result code"},
        {0x80000313, "DateTime syntax error"},
        {0x80010100, "Unspecified platform error"},
        {0x80010117, "System image bad format"},
        {0x80010118, "Unknown result code"},
        {0x00010000, "Unknown result code"},  // facility 1 without the failure bit
        {0x00010100, "Unknown result code"},
        {0x80070002, "Unknown result code"},  // facility 7 has no messages
        {0x80020046, "Unknown result code"},  // general code under another facility
        {0xFFFFFFFF, "Unknown result code"},
    };
    for (const MessageCase& c : cases)
        EXPECT_EQ(oqa::GetResultCodeMessage(oqa::Code(c.code)), c.message) << std::hex << c.code;
}

// Shared by the Win32 and NT status tests; both numbers are raw, and the expected one is wrapped
// with Code when compared.
struct MappingCase {
    std::uint32_t input;
    std::uint32_t code;
};

// Small numbers are looked up, and those not listed are wrapped: 206 is 0xCE and gives 0x800700CE.
// From 0x10000 up, a failure in facility 7 is unwrapped and looked up again, so 0x80070002 becomes
// 0x80010102, while 0x80070004 stays as it is because 4 is not listed. Failures of other
// facilities give 0x80010100, and values without the failure bit give 0.
TEST(ResultFromWin32Error, MapsTableNumbersWrappedCodesAndOthers) {
    // Several inputs share one code, for example 32 and 33, so the original number cannot be
    // recovered from the result.
    const MappingCase cases[] = {
        {0, 0x00000000},
        {1, 0x80000042},
        {2, 0x80010102},
        {3, 0x80010103},
        {5, 0x80000045},
        {6, 0x80010101},
        {8, 0x80000041},
        {21, 0x80000063},
        {24, 0x8000005C},
        {31, 0x8000004B},
        {32, 0x80010104},
        {33, 0x80010104},
        {50, 0x80000042},
        {53, 0x80010103},
        {80, 0x80010105},
        {87, 0x80000046},
        {111, 0x80000044},
        {112, 0x80000062},
        {122, 0x80000044},
        {123, 0x80010109},
        {126, 0x80010112},
        {127, 0x80010107},
        {160, 0x80000046},
        {183, 0x80010105},
        {193, 0x80010117},
        {234, 0x80000044},
        {267, 0x80010103},
        {393, 0x80010114},
        {637, 0x80010113},
        {995, 0x80000051},
        {1168, 0x8000004C},
        {1247, 0x80000067},
        {1347, 0x80010110},
        {1413, 0x8000005E},
        {1450, 0x8000006C},
        {1460, 0x80000221},
        {1630, 0x8000005D},
        {14001, 0x80010108},
        // Numbers outside the table are wrapped in facility 7.
        {4, 0x80070004},
        {206, 0x800700CE},
        {0xFFFF, 0x8007FFFF},
        // Values of 0x10000 and more are codes already.
        {0x80070002, 0x80010102},
        {0x80070004, 0x80070004},
        {0x8001FFFF, 0x80010100},
        {0x80000046, 0x80010100},
        {0x00070002, 0x00000000},
        {0x00010000, 0x00000000},
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(oqa::ResultFromWin32Error(c.input), oqa::Code(c.code)) << std::hex << c.input;
}

// The table has to be consulted before the severity of the status. 0x00000102 has success severity
// yet must give the failure 0x80000221, whereas the unlisted 0x00000103 gives 0.
TEST(ResultFromNtStatus, MapsTableStatusesRangeAndOthers) {
    // The fallback wraps the Win32 number directly and does not look it up: 0xC0000054 becomes 33
    // and then 0x80070021, although ResultFromWin32Error gives 0x80010104 for 33. Sending it
    // through that function would change these results.
    const MappingCase cases[] = {
        {0x00000102, 0x80000221},
        {0x80000005, 0x80000044},
        {0xC0000001, 0x8000004B},
        {0xC0000004, 0x8000005C},
        {0xC0000008, 0x80010101},
        {0xC000000D, 0x80000046},
        {0xC0000017, 0x80000041},
        {0xC000001F, 0x8000005C},
        {0xC0000022, 0x80000045},
        {0xC0000023, 0x80000044},
        {0xC0000024, 0x8000005D},
        {0xC0000033, 0x80010109},
        {0xC0000034, 0x80010102},
        {0xC0000035, 0x80010105},
        {0xC0000039, 0x80010109},
        {0xC000003A, 0x80010103},
        {0xC0000043, 0x80010104},
        {0xC000007A, 0x80010107},
        {0xC000007B, 0x80010117},
        {0xC000007F, 0x80000062},
        {0xC000009A, 0x8000006C},
        {0xC00000A3, 0x80000063},
        {0xC00000BB, 0x80000042},
        {0xC0000135, 0x80010112},
        {0xC0000138, 0x80010107},
        {0xC0000139, 0x80010107},
        {0xC0000206, 0x8000005C},
        {0xC0000225, 0x8000004C},
        {0xC0000240, 0x80000051},
        {0xC0000262, 0x80010107},
        {0xC0000263, 0x80010107},
        {0xC00002D1, 0x80010113},
        {0xC000CF16, 0x80010114},
        // The invalid-parameter range, both ends and one inside.
        {0xC00000EF, 0x80000046},
        {0xC00000F4, 0x80000046},
        {0xC00000FA, 0x80000046},
        {0xC00000EE, 0x8007013D},
        {0xC00000FB, 0x8007013D},
        // Success and informational statuses give 0.
        {0x00000000, 0x00000000},
        {0x00000103, 0x00000000},
        {0x40000000, 0x00000000},
        // Others become the Win32 number of the status, wrapped in facility 7.
        {0xC000000F, 0x80070002},  // no such file -> 2
        {0xC0000054, 0x80070021},  // lock conflict -> 33
        {0xC0070005, 0x80070005},  // a Win32 error wrapped as a status
        {0xC0000011, 0x80070026},  // end of file -> 38
        {0xC0001234, 0x8007013D},  // unknown -> ERROR_MR_MID_NOT_FOUND
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(oqa::ResultFromNtStatus(c.input), oqa::Code(c.code)) << std::hex << c.input;
}

// Translation takes two steps, and here the Win32 number does go through the table: ENOENT becomes
// 2 and then 0x80010102. ENAMETOOLONG becomes 206, which is not listed, so it ends as the wrapped
// 0x800700CE.
TEST(ResultFromErrno, MapsThroughTheWin32NumberOfTheSameMeaning) {
    struct ErrnoCase {
        int error;
        // The intermediate number is checked on its own, so a failure shows which of the two steps
        // went wrong.
        std::uint32_t win32;
        std::uint32_t code;
    };
    const ErrnoCase cases[] = {
        {0, 0, 0x00000000},        {ENOENT, 2, 0x80010102},         {EACCES, 5, 0x80000045},
        {EPERM, 5, 0x80000045},    {EBADF, 6, 0x80010101},          {ENOMEM, 8, 0x80000041},
        {EEXIST, 80, 0x80010105},  {EINVAL, 87, 0x80000046},        {ENOSPC, 112, 0x80000062},
        {EDQUOT, 112, 0x80000062}, {ENAMETOOLONG, 206, 0x800700CE}, {EWOULDBLOCK, 33, 0x80010104},
        {ENOTDIR, 3, 0x80010103},  {EPROTO, 31, 0x8000004B},  // nothing of the same meaning
    };
    for (const ErrnoCase& c : cases) {
        EXPECT_EQ(oqa::Win32ErrorFromErrno(c.error), c.win32) << c.error;
        EXPECT_EQ(oqa::ResultFromErrno(c.error), oqa::Code(c.code)) << c.error;
    }
}

}  // namespace
}  // namespace fc::testing
