/*
 * Turns the release date text of a package into a count of 100-ns units. ScanPackageVersion splits
 * the text into numbers and says how many it got; ParsePackageVersion decides whether they suffice
 * and converts them.
 */
#include "package/package_version.h"

#include "framework/check.h"
#include "framework/datetime.h"
#include "framework/exception.h"
#include "package/scan_int.h"

namespace fc::storage {

PackageVersionFields ScanPackageVersion(std::string_view text) noexcept {
    // Entry i stands between field i and field i + 1.
    static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':', '.'};
    PackageVersionFields fields;
    std::size_t pos = 0;
    for (int field = 0; field < 7; ++field) {
        if (field > 0) {
            // "2024-01-02" stops here with converted at 3, and the values not reached stay 0.
            if (pos >= text.size() || text[pos] != kSeparators[field - 1])
                break;
            ++pos;
        }
        const std::optional<std::int32_t> value = ScanInt32(text, pos);
        if (!value)
            break;
        fields.values[field] = *value;
        fields.converted = field + 1;
    }
    return fields;
}

std::uint64_t ParsePackageVersion(std::string_view text) {
    const PackageVersionFields fields = ScanPackageVersion(text);
    // Six fields are enough: without a fraction v[6] is 0 and adds nothing.
    if (fields.converted != 6 && fields.converted != 7) {
        OQA_THROW_CODE_MSG(oqa::eBasesCorrupted, "Bases corrupted");
    }
    const auto& v = fields.values;
    const oqa::datetime_t time = oqa::datetime::ToDatetime(
        oqa::datetime::CalendarTime{v[0], v[1], v[2], v[3], v[4], v[5], 0});
    // The fraction counts 100-ns units whatever its number of digits; a negative one moves
    // the time back (two's complement addition).
    return time + static_cast<std::uint64_t>(static_cast<std::int64_t>(v[6]));
}

}  // namespace fc::storage
