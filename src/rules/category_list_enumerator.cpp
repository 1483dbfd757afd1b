/*
 * Walks a fixed vector of categories with an index and a started flag. The flag is needed because
 * index 0 means both "before the first" and "on the first". The list never changes after
 * construction, but MoveNext and Reset write the position without a lock, so one enumerator must
 * not be moved from several threads at once.
 */
#include "rules/category_list_enumerator.h"

#include <utility>

#include "framework/object_model.h"
#include "framework/trace.h"

namespace fc {
namespace {

class CategoryListEnumerator final : public oqa::Object<CategoryListEnumerator, oqa::IEnumerator> {
public:
    CategoryListEnumerator(oqa::ITracer* tracer, std::vector<oqa::Ptr<ICategory>> categories)
        : m_tracer(tracer), m_categories(std::move(categories)) {}

    oqa::result_t MoveNext() noexcept override {
        // Returning before m_started is set is what keeps GetCurrent from indexing an empty
        // vector.
        if (m_categories.empty())
            return oqa::sFalse;
        if (!m_started) {
            m_started = true;
            m_position = 0;
            return oqa::sOk;
        }
        // With three categories, successive calls stand on 0, 1 and 2; the fourth finds 2 + 1 not
        // below 3, gives sFalse and leaves the index on 2.
        if (m_position + 1 < m_categories.size()) {
            ++m_position;
            return oqa::sOk;
        }
        return oqa::sFalse;
    }
    oqa::result_t GetCurrent(oqa::IObject** element) noexcept override {
        if (!element)
            return oqa::eInvalidArgument;
        // An empty list never starts, so there is always a current element once started.
        if (!m_started) {
            oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Error)
                << "Call MoveNext() before GetCurrent()";
            return oqa::eInvalidState;
        }
        // The caller gets a reference of its own, to be released by the caller.
        ICategory* current = m_categories[m_position].Get();
        current->AddRef();
        *element = current;
        return oqa::sOk;
    }
    oqa::result_t Reset() noexcept override {
        m_started = false;
        m_position = 0;
        return oqa::sOk;
    }

private:
    const oqa::Ptr<oqa::ITracer> m_tracer;
    const std::vector<oqa::Ptr<ICategory>> m_categories;
    std::size_t m_position = 0;
    bool m_started = false;
};

}  // namespace

oqa::Ptr<oqa::IEnumerator> MakeCategoryListEnumerator(oqa::ITracer* tracer,
                                                      std::vector<oqa::Ptr<ICategory>> categories) {
    return oqa::MakeObject<CategoryListEnumerator>(tracer, std::move(categories));
}

}  // namespace fc
