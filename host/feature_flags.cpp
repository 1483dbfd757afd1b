/*
 * Keeps the enabled names as a set of UTF-16 strings, filled from a list or by Enable and queried
 * by IsOn. Writers lock the mutex exclusively while lookups share it.
 */
#include "host/feature_flags.h"

#include <cstdlib>
#include <mutex>

#include "framework/errors.h"
#include "framework/text.h"

namespace fc::host {
namespace {

// Strips spaces and tabs from both ends; text made only of blanks gives an empty view.
std::string_view Trim(std::string_view text) noexcept {
    constexpr std::string_view kBlanks = " \t";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

oqa::Ptr<FeatureFlags> FeatureFlags::FromEnvironment() {
    const char* list = std::getenv(kEnvironmentVariable);
    return FromList(list ? list : "");
}

oqa::Ptr<FeatureFlags> FeatureFlags::FromList(std::string_view list) {
    oqa::Ptr<FeatureFlags> flags = oqa::MakeObject<FeatureFlags>();
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = Trim(list.substr(0, comma));
        // The rest is taken before the empty-name test, so that continue still advances. The list
        // "a, ,b" yields a, skips the blank entry and then yields b.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (name.empty())
            continue;
        if (const auto wide = oqa::Utf8ToUtf16(name))
            flags->Enable(std::u16string_view(*wide));
    }
    return flags;
}

void FeatureFlags::Enable(std::u16string_view name) {
    const std::unique_lock lock(m_mutex);
    m_enabled.emplace(name);
}

void FeatureFlags::Enable(std::string_view name) {
    // The converted temporary lives until the call ends, long enough for the view over it to be
    // copied into the set.
    Enable(std::u16string_view(oqa::Utf8ToUtf16OrThrow(name)));
}

bool FeatureFlags::IsOn(std::u16string_view name) const {
    const std::shared_lock lock(m_mutex);
    // The set's transparent comparison lets a view be looked up without building a string.
    return m_enabled.find(name) != m_enabled.end();
}

oqa::result_t FeatureFlags::IsEnabled(const char16_t* name, std::uint32_t length) noexcept try {
    if (!name && length > 0)
        return oqa::eInvalidArgument;
    return IsOn(std::u16string_view(name, length)) ? oqa::sOk : oqa::sFalse;
}
OQA_CATCH_RETURN(nullptr)

}  // namespace fc::host
