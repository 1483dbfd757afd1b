#pragma once
// The named numbers of one package, defined by its index file and substituted in the number
// values of its rules. Filled while the index file is read, read-only afterwards (so it may
// then be shared between threads without locks).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fc::storage {

class AliasesStorage {
public:
    // Names are the UTF-8 bytes as written, compared byte for byte. A name already present
    // throws ResultCodeException (0x80000040, "Unexpected dupplicate of alias") and keeps
    // the first value.
    void Add(std::string name, std::uint32_t value);
    std::optional<std::uint32_t> Find(std::string_view name) const;

    std::size_t Size() const noexcept { return m_aliases.size(); }

private:
    std::map<std::string, std::uint32_t, std::less<>> m_aliases;
};

}  // namespace fc::storage
