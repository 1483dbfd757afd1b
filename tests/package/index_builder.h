#pragma once
// Builds a category index from category files written into a test host's directory, and
// writes an index as text for comparisons.

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fc/category_id_text.h"
#include "framework/errors.h"
#include "framework/text.h"
#include "package/data_index.h"
#include "package/index_constructor.h"
#include "support/expression_text.h"
#include "support/host_object.h"
#include "support/test_host.h"

namespace fc::testing {

struct CategoryFile {
    std::string name;
    std::string content;
};

struct BuiltIndex {
    oqa::result_t result = oqa::sOk;  // of ConstructIndex, or of what it threw
    fc::storage::DataIndex index;
};

// A category factory that is not the module's own: it forwards every operation to the
// module's factory but answers nothing else, so the reader builds through the rule and
// expression factories instead of an arena.
class ForwardingCategoryFactory final
    : public HostObject<ForwardingCategoryFactory, fc::ICategoryFactory2> {
public:
    explicit ForwardingCategoryFactory(fc::ICategoryFactory* inner)
        : m_inner(oqa::TryQuery<fc::ICategoryFactory2>(inner)) {}
    oqa::result_t CreateCategory(const fc::CategoryId& id, std::u16string_view name,
                                 std::u16string_view description, fc::IRuleEnumerator* inclusion,
                                 fc::IRuleEnumerator* exclusion,
                                 fc::ICategory** category) noexcept override {
        return m_inner->CreateCategory(id, name, description, inclusion, exclusion, category);
    }
    oqa::result_t Reserved() noexcept override { return m_inner->Reserved(); }
    oqa::result_t CreateExpressionFactory(fc::IExpressionFactory2** factory) noexcept override {
        return m_inner->CreateExpressionFactory(factory);
    }
    oqa::result_t CreateRuleFactory(fc::IRuleFactory** factory) noexcept override {
        return m_inner->CreateRuleFactory(factory);
    }
    oqa::result_t CreateCategory2(const fc::CategoryId& id, std::u16string_view name,
                                  std::u16string_view description, fc::IRuleEnumerator* inclusion,
                                  fc::IRuleEnumerator* exclusion, oqa::IEnumerator* children,
                                  oqa::IEnumerator* parents,
                                  fc::ICategory** category) noexcept override {
        return m_inner->CreateCategory2(id, name, description, inclusion, exclusion, children,
                                        parents, category);
    }

private:
    oqa::Ptr<fc::ICategoryFactory2> m_inner;
};

// `categoryFactory` null: the host's (the module's own).
inline std::unique_ptr<BuiltIndex> BuildIndex(
    TestHost& host, const std::vector<CategoryFile>& files,
    std::shared_ptr<const fc::storage::AliasesStorage> aliases =
        std::make_shared<fc::storage::AliasesStorage>(),
    fc::ICategoryFactory* categoryFactory = nullptr) {
    std::vector<std::u16string> names;
    for (const CategoryFile& file : files) {
        host.WriteFile(file.name, file.content);
        names.push_back(oqa::Utf8ToUtf16OrThrow(file.name));
    }
    auto built = std::make_unique<BuiltIndex>();
    const oqa::Ptr<oqa::IDataStorage> storage = host.OpenStorage();
    try {
        fc::storage::IndexConstructor constructor(
            host.Locator(), categoryFactory ? categoryFactory : host.CategoryFactory());
        built->result = constructor.ConstructIndex(storage.Get(), names, host.ParserFactory(),
                                                   built->index, aliases);
    } catch (...) {
        built->result = oqa::ResultFromCurrentException(nullptr);
    }
    return built;
}

inline std::string RulesText(const fc::storage::CategoryRecord& record) {
    std::string text;
    if (record.rules.empty())
        return "-";
    for (const auto& rule : record.rules) {
        std::int32_t weight = 0;
        rule->GetWeight(&weight);
        if (!text.empty())
            text += " ";
        text += std::to_string(weight) + ":" + RuleExpressionText(rule);
    }
    return text;
}

inline std::string IdsText(std::span<const fc::CategoryId> ids) {
    std::string text;
    for (const fc::CategoryId& id : ids) {
        if (!text.empty())
            text += ",";
        text += fc::FormatCategoryId(id).substr(0, 8);
    }
    return text;
}

// One line per record: the id's first group, name, description, children, parents, rules.
inline std::string IndexText(const fc::storage::DataIndex& index) {
    std::string text;
    for (std::size_t i = 0; i < index.Size(); ++i) {
        const fc::storage::CategoryRecord& r = index.At(i);
        text += fc::FormatCategoryId(r.id).substr(0, 8) + " '" + oqa::Utf16ToUtf8Lossy(r.name) +
                "' '" + oqa::Utf16ToUtf8Lossy(r.description) + "' children[" + IdsText(r.childIds) +
                "] parents[" + IdsText(r.parentIds) + "] rules[" + RulesText(r) + "]\n";
    }
    return text;
}

// "aaaaaaaa-0000-0000-0000-000000000000" for a group of eight repeated hex digits.
inline std::string Id(char digit) {
    return std::string(8, digit) + "-0000-0000-0000-000000000000";
}

}  // namespace fc::testing
