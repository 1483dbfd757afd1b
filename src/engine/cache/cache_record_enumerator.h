#pragma once
// Walks one linked list of the cache file (the category list or a rule list).
//
//   CacheRecordEnumerator entries(cursor, listOffset);
//   while (entries.MoveNext()) ReadBody(entries.GetCurrent());
//
// MoveNext reads the link at the current link offset: 0 ends the list (and every later
// MoveNext returns false); otherwise the entry's body follows the link and the value read
// is where the next link stands. A link must point forward, past the body's start: one
// that does not would make the list endless and is refused as corruption (level-300
// trace, 0x80000069).

#include <cstdint>

namespace fc::detail {

class CacheCursor;

class CacheRecordEnumerator {
public:
    CacheRecordEnumerator(CacheCursor& cursor, std::uint32_t listOffset) noexcept
        : m_cursor(cursor), m_nextLink(listOffset) {}

    bool MoveNext();
    // The offset of the current entry's body. Before the first MoveNext: 0x8000006A
    // ("Invalid state"); after the end: 0x8000004B ("Unspecified error"); both thrown as
    // oqa::ResultCodeException.
    std::uint32_t GetCurrent() const;

private:
    enum class State { NotStarted, OnEntry, Ended };

    CacheCursor& m_cursor;
    std::uint32_t m_nextLink;
    std::uint32_t m_body = 0;
    State m_state = State::NotStarted;
};

}  // namespace fc::detail
