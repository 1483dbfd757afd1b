/*
 * Walks the shared rule list with a position and a started flag; the flag is needed because
 * position 0 stands both for "before the first rule" and "on the first rule".
 */
#include "package/record_rule_enumerator.h"

namespace fc::storage {

oqa::result_t RecordRuleEnumerator::MoveNext() noexcept {
    if (!m_started) {
        m_started = true;
        m_position = 0;
    } else if (m_position < m_rules->size()) {
        // The position stops at the list size, so further calls keep returning sFalse.
        ++m_position;
    }
    return m_position < m_rules->size() ? oqa::sOk : oqa::sFalse;
}

oqa::result_t RecordRuleEnumerator::GetCurrent(IRule** rule) noexcept {
    if (!rule)
        return oqa::eInvalidArgument;
    if (!m_started)
        return oqa::eNotReady;
    if (m_position >= m_rules->size())
        return oqa::eOutOfRange;
    return (*m_rules)[m_position]->QueryInterface(IRule::Id, reinterpret_cast<void**>(rule));
}

oqa::result_t RecordRuleEnumerator::Reset() noexcept {
    m_started = false;
    m_position = 0;
    return oqa::sOk;
}

}  // namespace fc::storage
