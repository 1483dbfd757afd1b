#include "package/aliases_storage.h"

#include <utility>

#include "oqa/exception.h"

namespace fc::storage {

void AliasesStorage::Add(std::string name, std::uint32_t value) {
    if (!m_aliases.emplace(std::move(name), value).second) {
        OQA_THROW(oqa::ResultCodeException, "Unexpected dupplicate of alias", oqa::eUnexpected);
    }
}

std::optional<std::uint32_t> AliasesStorage::Find(std::string_view name) const {
    const auto found = m_aliases.find(name);
    if (found == m_aliases.end())
        return std::nullopt;
    return found->second;
}

}  // namespace fc::storage
