/*
 * Steps through a linked list in the cache file, keeping its own link offset and handing out the
 * body offset of the current entry.
 */
#include "engine/cache/cache_record_enumerator.h"

#include "engine/cache/cache_cursor.h"
#include "engine/cache/cache_format.h"
#include "oqa/exception.h"

namespace fc::detail {

bool CacheRecordEnumerator::MoveNext() {
    if (m_state == State::Ended)
        return false;
    // Seeks anew on each step, since reading a body may have moved the shared cursor.
    m_cursor.Seek(m_nextLink);
    const std::uint32_t link = m_cursor.ReadUInt32();
    if (link == 0) {
        m_state = State::Ended;
        return false;
    }
    const std::uint32_t body = m_nextLink + kListLinkSize;
    // For a link at 100 the body starts at 104, so 104 is refused and 105 passes.
    if (link <= body)
        m_cursor.Corrupted("list link does not point forward", m_nextLink);
    m_body = body;
    m_nextLink = link;
    m_state = State::OnEntry;
    return true;
}

std::uint32_t CacheRecordEnumerator::GetCurrent() const {
    if (m_state == State::NotStarted)
        OQA_THROW(oqa::ResultCodeException, "No current cache record", oqa::eInvalidState);
    if (m_state == State::Ended)
        OQA_THROW(oqa::ResultCodeException, "Past the last cache record", oqa::eUnspecified);
    return m_body;
}

}  // namespace fc::detail
