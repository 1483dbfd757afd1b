#pragma once
// Categories: identified, named nodes of a category tree with inclusion and exclusion
// rules, and the source of all categories of a package or a categorizer.
//
// Threads: categories and category sources are immutable once handed out and may be
// read from any thread; an enumerator is used by one thread at a time.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/object.h"

namespace fc {

// A category id: 16 bytes compared byte by byte (unsigned). Its text form is
// 8-4-4-4-12 hexadecimal digits, the bytes in text order.
struct CategoryId {
    std::array<std::uint8_t, 16> bytes{};

    friend constexpr auto operator<=>(const CategoryId&, const CategoryId&) = default;
    friend constexpr bool operator==(const CategoryId&, const CategoryId&) = default;
};

// A category. Immutable once handed out; every method may be called from any thread,
// but the rule enumerators it hands out are shared (see slots 6 and 7).
struct ICategory : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xA393ED32;
    virtual oqa::result_t GetId(CategoryId* id) noexcept = 0;                        // slot 3
    virtual oqa::result_t GetName(std::u16string* name) noexcept = 0;                // slot 4
    virtual oqa::result_t GetDescription(std::u16string* description) noexcept = 0;  // slot 5
    // The category's one exclusion-rule enumerator (one reference): every call hands out
    // the same object, so its position is shared by all holders. No rules: null and 0.
    virtual oqa::result_t GetExclusionRules(IRuleEnumerator** rules) noexcept = 0;  // slot 6
    // As slot 6, for the inclusion rules.
    virtual oqa::result_t GetInclusionRules(IRuleEnumerator** rules) noexcept = 0;  // slot 7

protected:
    ~ICategory() = default;
};

struct ICategory2 : ICategory {
    static constexpr oqa::InterfaceId Id = 0xD2A17C60;
    using Extends = ICategory;
    // A fresh enumerator of the child categories (a clone, one reference), standing
    // before the first one. No children: null and 0.
    virtual oqa::result_t GetChildren(oqa::IEnumerator** children) noexcept = 0;  // slot 8
    // As slot 8, for the parents.
    virtual oqa::result_t GetParents(oqa::IEnumerator** parents) noexcept = 0;  // slot 9

protected:
    ~ICategory2() = default;
};

// The source of all categories of a package's storage or of a categorizer's cache.
struct ICategorySource : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xC79975A4;
    // A new enumerator (one reference) of ICategory objects.
    virtual oqa::result_t GetCategories(oqa::IEnumerator** categories) noexcept = 0;  // slot 3

protected:
    ~ICategorySource() = default;
};

}  // namespace fc

template <>
struct std::hash<fc::CategoryId> {
    std::size_t operator()(const fc::CategoryId& id) const noexcept {
        // FNV-1a over the 16 bytes.
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const std::uint8_t b : id.bytes)
            h = (h ^ b) * 0x100000001b3ull;
        return static_cast<std::size_t>(h);
    }
};
