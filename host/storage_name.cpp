#include "host/storage_name.h"

namespace fc::host {

oqa::result_t CheckStorageName(std::u16string_view name) noexcept {
    if (name.empty())
        return oqa::eInvalidArgument;
    if (name.find(u'\0') != std::u16string_view::npos)
        return oqa::eAccessDenied;
    if (name.front() == u'/')
        return oqa::eAccessDenied;
    // "\" is an ordinary character here, but names written for hosts where it separates
    // components must not climb out there either.
    constexpr std::u16string_view kSeparators = u"/\\";
    while (!name.empty()) {
        const std::size_t end = name.find_first_of(kSeparators);
        if (name.substr(0, end) == u"..")
            return oqa::eAccessDenied;
        name = end == std::u16string_view::npos ? std::u16string_view{} : name.substr(end + 1);
    }
    return oqa::sOk;
}

}  // namespace fc::host
