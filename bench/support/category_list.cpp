/*
 * Converts between a vector of categories and the enumerator interface. MakeCategoryList wraps a
 * shared vector for SetCategories, and CollectCategories drains an enumerator into a new vector.
 * The enumerators over one vector share it and keep separate positions, so the vector lives as
 * long as the last of them.
 */
#include "support/category_list.h"

#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "oqa/result.h"
#include "support/bench_host.h"

namespace fc::bench {
namespace {

class CategoryList final : public oqa::Object<CategoryList, oqa::IEnumerator, oqa::ICloneable> {
public:
    explicit CategoryList(std::shared_ptr<const CategoryVector> items)
        : m_items(std::move(items)), m_next(0) {}

    oqa::result_t MoveNext() noexcept override {
        if (m_next >= m_items->size())
            return oqa::sFalse;
        // m_next runs one ahead of m_current. With two items the calls select 0 and 1, and the
        // third returns sFalse.
        m_current = m_next++;
        m_standing = true;
        return oqa::sOk;
    }
    oqa::result_t GetCurrent(oqa::IObject** element) noexcept override {
        if (!element)
            return oqa::eInvalidArgument;
        // Before the first MoveNext, or after Reset, there is no current element.
        if (!m_standing)
            return oqa::eInvalidState;
        ICategory* category = (*m_items)[m_current].Get();
        // The caller receives a reference of its own and has to release it.
        category->AddRef();
        *element = category;
        return oqa::sOk;
    }
    oqa::result_t Reset() noexcept override {
        m_next = 0;
        m_standing = false;
        return oqa::sOk;
    }
    // The clone shares the items but starts before the first one. Creating it can throw, and the
    // try block turns that into a result code, because an exception leaving a noexcept method
    // would end the program.
    oqa::result_t Clone(oqa::IEnumerator** clone) noexcept override try {
        if (!clone)
            return oqa::eInvalidArgument;
        *clone = MakeCategoryList(m_items).Detach();
        return oqa::sOk;
    } catch (...) {
        return oqa::eOutOfMemory;
    }

private:
    std::shared_ptr<const CategoryVector> m_items;
    std::size_t m_next;
    std::size_t m_current = 0;
    bool m_standing = false;
};

}  // namespace

oqa::Ptr<oqa::IEnumerator> MakeCategoryList(std::shared_ptr<const CategoryVector> categories) {
    return oqa::MakeObject<CategoryList>(std::move(categories));
}

CategoryVector CollectCategories(oqa::IEnumerator& categories) {
    CategoryVector collected;
    for (;;) {
        const oqa::result_t moved = categories.MoveNext();
        Check(moved, "MoveNext");
        // sFalse is a success code that Check lets through, so the end is detected here.
        if (moved != oqa::sOk)
            return collected;
        oqa::Ptr<oqa::IObject> element;
        Check(categories.GetCurrent(element.Ref()), "GetCurrent");
        collected.push_back(oqa::query_interface_cast<ICategory>(element.Get()));
    }
}

}  // namespace fc::bench
