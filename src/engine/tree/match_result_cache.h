#pragma once
// The categorizer's result cache: the match lists of the most recently matched files,
// keyed by the whole file information record, at most kCapacity entries, least recently
// used replaced first. The cache serves one tree at a time: Reset names the tree, and
// lookups and insertions for any other tree are ignored, so no list computed against a
// replaced tree is ever served (the lists refer to that tree's nodes).
//
// Thread-safe. The lock is held for one lookup or one insertion, never while rules are
// evaluated; records and lists are copied and freed outside it.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

#include "engine/file_info/file_info_record.h"
#include "engine/tree/category_tree.h"
#include "engine/tree/match.h"

namespace fc {

class MatchResultCache {
public:
    // Enough for the files a host matches in a burst (an executable and the libraries it
    // loads); each entry holds a record and a short match list.
    static constexpr std::size_t kCapacity = 32;

    // The list cached for `record` against `tree`, which becomes the most recently used
    // entry; nullopt when there is none.
    std::optional<MatchList> Find(const CategoryTreePtr& tree, const FileInfoRecord& record);

    // Adds (record, matches) as the most recently used entry, unless `tree` is not the
    // cache's tree or an equal record is cached already. A full cache gives up its least
    // recently used entry.
    void Insert(const CategoryTreePtr& tree, const FileInfoRecord& record, MatchList matches);

    // Forgets every entry; from now on entries are kept for `tree` only.
    void Reset(CategoryTreePtr tree);

    std::size_t Size() const;

private:
    struct Entry {
        FileInfoRecord record;
        MatchList matches;
    };
    using Entries = std::list<Entry>;  // most recently used first

    Entries::iterator FindLocked(const FileInfoRecord& record);

    mutable std::mutex m_mutex;
    CategoryTreePtr m_tree;
    Entries m_entries;
};

}  // namespace fc
