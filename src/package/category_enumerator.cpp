/*
 * Walks a shared list of record pointers by index and asks the creator for a category only in
 * GetCurrent, so moving along the list makes no objects. A successful MoveNext must come before
 * GetCurrent, again after each Reset. The creator keeps the index alive, and with it the records
 * the list points to.
 */
#include "package/category_enumerator.h"

#include <utility>

#include "framework/errors.h"
#include "framework/trace.h"
#include "package/category_creator.h"

namespace fc::storage {

CategoryEnumerator::CategoryEnumerator(std::shared_ptr<CategoryCreator> creator,
                                       Records records) noexcept
    : m_creator(std::move(creator)), m_records(std::move(records)) {}

oqa::result_t CategoryEnumerator::MoveNext() noexcept {
    // Must come first: on an empty list the position would otherwise become 0 and GetCurrent would
    // read past the end.
    if (m_records->empty())
        return oqa::sFalse;
    if (m_position == kBeforeFirst) {
        m_position = 0;
        return oqa::sOk;
    }
    if (m_position + 1 < m_records->size()) {
        ++m_position;
        return oqa::sOk;
    }
    return oqa::sFalse;
}

oqa::result_t CategoryEnumerator::GetCurrent(oqa::IObject** element) noexcept try {
    if (!element)
        return oqa::eInvalidArgument;
    if (m_position == kBeforeFirst) {
        oqa::TraceRecord(m_creator->Tracer(), oqa::trace_level::Error)
            << "Call MoveNext() before GetCurrent()";
        return oqa::eUnexpected;
    }
    oqa::Ptr<ICategory> category = m_creator->MakeCategory(*(*m_records)[m_position]);
    *element = category.Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_creator->Tracer())

oqa::result_t CategoryEnumerator::Reset() noexcept {
    m_position = kBeforeFirst;
    return oqa::sOk;
}

oqa::result_t CategoryEnumerator::Clone(oqa::IEnumerator** clone) noexcept try {
    if (!clone)
        return oqa::eInvalidArgument;
    // The clone shares the creator and the list; only the position is its own.
    oqa::Ptr<CategoryEnumerator> copy = oqa::MakeObject<CategoryEnumerator>(m_creator, m_records);
    *clone = copy.Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_creator->Tracer())

void CategoryEnumerator::VisitIds(void (*visit)(void* context, const CategoryId& id),
                                  void* context) noexcept {
    // Visits only the records after the current one: at position 1 of four, those at 2 and 3. The
    // position itself does not change.
    const std::size_t first = m_position == kBeforeFirst ? 0 : m_position + 1;
    for (std::size_t i = first; i < m_records->size(); ++i)
        visit(context, (*m_records)[i]->id);
}

void CategoryEnumerator::VisitAllIds(void (*visit)(void* context, const CategoryId& id),
                                     void* context) noexcept {
    for (const CategoryRecord* record : *m_records)
        visit(context, record->id);
}

}  // namespace fc::storage
