#pragma once
// An enumerator of category objects over a list of index records: the categories of a
// package, or the children or parents of one category. Every GetCurrent makes a new object.
// One thread at a time; clones are independent.

#include <cstddef>
#include <memory>
#include <vector>

#include "framework/object_model.h"
#include "oqa/enumerator.h"
#include "package/data_index.h"
#include "rules/category_id_source.h"

namespace fc::storage {

class CategoryCreator;

class CategoryEnumerator final : public oqa::Object<CategoryEnumerator, oqa::IEnumerator,
                                                    oqa::ICloneable, detail::ICategoryIdSource> {
public:
    using Records = std::shared_ptr<const std::vector<const CategoryRecord*>>;

    CategoryEnumerator(std::shared_ptr<CategoryCreator> creator, Records records) noexcept;

    // 1 on an empty list; the first call moves to the first record; at the last record it
    // stays there and returns 1.
    oqa::result_t MoveNext() noexcept override;
    // Before the first MoveNext: 0x80000040, traced "Call MoveNext() before GetCurrent()".
    // A null out-parameter (here and in Clone): 0x80000046.
    oqa::result_t GetCurrent(oqa::IObject** element) noexcept override;
    oqa::result_t Reset() noexcept override;
    // A new enumerator over the same records, before the first.
    oqa::result_t Clone(oqa::IEnumerator** clone) noexcept override;
    // The records' ids, without making a category for each.
    void VisitIds(void (*visit)(void* context, const CategoryId& id),
                  void* context) noexcept override;
    void VisitAllIds(void (*visit)(void* context, const CategoryId& id),
                     void* context) noexcept override;

private:
    static constexpr std::size_t kBeforeFirst = static_cast<std::size_t>(-1);

    std::shared_ptr<CategoryCreator> m_creator;
    Records m_records;
    std::size_t m_position = kBeforeFirst;
};

}  // namespace fc::storage
