/*
 * Stores each alias under its name and refuses a second one, relying on emplace, which leaves an
 * existing entry untouched.
 */
#include "package/aliases_storage.h"

#include <utility>

#include "framework/check.h"
#include "framework/exception.h"

namespace fc::storage {

void AliasesStorage::Add(std::string name, std::uint32_t value) {
    if (!m_aliases.emplace(std::move(name), value).second) {
        OQA_THROW_CODE_MSG(oqa::eUnexpected, "Unexpected dupplicate of alias");
    }
}

std::optional<std::uint32_t> AliasesStorage::Find(std::string_view name) const {
    // The map's transparent std::less<> lets the view be searched without building a std::string.
    const auto found = m_aliases.find(name);
    if (found == m_aliases.end())
        return std::nullopt;
    return found->second;
}

}  // namespace fc::storage
