#pragma once
// Categories and category lists of the host's own, as a package outside the module hands
// them over: only the interfaces a test lets them answer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fc/category.h"
#include "fc/rule.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "support/host_object.h"

namespace fc::testing {

// A cloneable enumerator over a fixed list of categories, as a package's category, child
// and parent lists are; its clones share the list, and it counts them. Not positioned
// (before the first MoveNext, after Reset), GetCurrent fails with eInvalidState.
class CategoryList final : public HostObject<CategoryList, oqa::IEnumerator, oqa::ICloneable> {
public:
    static constexpr oqa::InterfaceId Id = oqa::IEnumerator::Id;
    using Items = std::vector<oqa::Ptr<fc::ICategory>>;

    explicit CategoryList(Items items)
        : CategoryList(std::make_shared<const Items>(std::move(items))) {}
    explicit CategoryList(std::shared_ptr<const Items> items)
        : m_items(std::move(items)), m_current(m_items->size()) {}

    int clones = 0;

    oqa::result_t MoveNext() noexcept override {
        if (m_items->empty())
            return oqa::sFalse;
        if (m_current == m_items->size()) {
            m_current = 0;
            return oqa::sOk;
        }
        if (m_current + 1 == m_items->size())
            return oqa::sFalse;
        ++m_current;
        return oqa::sOk;
    }
    oqa::result_t GetCurrent(oqa::IObject** element) noexcept override {
        if (m_current == m_items->size())
            return oqa::eInvalidState;
        fc::ICategory* category = (*m_items)[m_current].Get();
        category->AddRef();
        *element = category;
        return oqa::sOk;
    }
    oqa::result_t Reset() noexcept override {
        m_current = m_items->size();
        return oqa::sOk;
    }
    oqa::result_t Clone(oqa::IEnumerator** clone) noexcept override {
        ++clones;
        *clone = MakeHostObject<CategoryList>(m_items).Detach();
        return oqa::sOk;
    }

private:
    std::shared_ptr<const Items> m_items;
    std::size_t m_current;  // the list's size when not positioned
};

// A category named "plain" that answers ICategory alone (no ICategory2, so no relatives),
// with the given inclusion rules (none when null) and no exclusion rules.
class PlainCategory final : public HostObject<PlainCategory, fc::ICategory> {
public:
    explicit PlainCategory(fc::CategoryId id, oqa::Ptr<fc::IRuleEnumerator> rules = nullptr)
        : m_id(id), m_rules(std::move(rules)) {}
    oqa::result_t GetId(fc::CategoryId* id) noexcept override {
        *id = m_id;
        return oqa::sOk;
    }
    oqa::result_t GetName(std::u16string* name) noexcept override {
        *name = u"plain";
        return oqa::sOk;
    }
    oqa::result_t GetDescription(std::u16string* description) noexcept override {
        description->clear();
        return oqa::sOk;
    }
    oqa::result_t GetExclusionRules(fc::IRuleEnumerator** rules) noexcept override {
        *rules = nullptr;
        return oqa::sOk;
    }
    oqa::result_t GetInclusionRules(fc::IRuleEnumerator** rules) noexcept override {
        m_rules.CopyTo(rules);
        return oqa::sOk;
    }

private:
    fc::CategoryId m_id;
    oqa::Ptr<fc::IRuleEnumerator> m_rules;
};

}  // namespace fc::testing
