#pragma once
// The inclusion-rule enumerator of a category made from an index record: it walks the
// record's rule list (shared, not copied) with the protocol of every rule enumerator.

#include <cstddef>
#include <memory>

#include "fc/rule.h"
#include "oqa/object_model.h"
#include "package/data_index.h"

namespace fc::storage {

class RecordRuleEnumerator final : public oqa::Object<RecordRuleEnumerator, IRuleEnumerator> {
public:
    explicit RecordRuleEnumerator(std::shared_ptr<const RuleVector> rules) noexcept
        : m_rules(std::move(rules)) {}

    // First call: stand on the first rule; later calls advance until past the last rule.
    // 0 on a rule, 1 at the end.
    oqa::result_t MoveNext() noexcept override;
    // Before the first MoveNext 0x80000063 ("Not ready"); at the end 0x8000005E.
    oqa::result_t GetCurrent(IRule** rule) noexcept override;
    oqa::result_t Reset() noexcept override;

private:
    const std::shared_ptr<const RuleVector> m_rules;
    std::size_t m_position = 0;
    bool m_started = false;
};

}  // namespace fc::storage
