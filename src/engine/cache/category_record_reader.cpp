/*
 * Decodes a category entry in two steps: one forward pass notes the list offsets, the id and where
 * each text lies, then the texts, both rule lists and the child ids are fetched from those
 * positions. The steps share one cursor and seek before they read, so none depends on where the
 * one before stopped.
 */
#include "engine/cache/category_record_reader.h"

#include "engine/cache/cache_cursor.h"
#include "engine/cache/cache_format.h"
#include "engine/cache/cache_record_enumerator.h"
#include "engine/cache/rule_expression_fetcher.h"

namespace fc::detail {

namespace {

// The enumerator works on the same cursor that rule decoding moves, so the loop relies on it to
// keep its own place in the list. In a body at 200 the weight fills 200 to 203 and the expression
// starts at 204.
std::vector<CachedRule> ReadRuleList(CacheCursor& cursor, std::uint32_t listOffset,
                                     ICategoryFactory* categoryFactory) {
    std::vector<CachedRule> rules;
    CacheRecordEnumerator entries(cursor, listOffset);
    while (entries.MoveNext()) {
        const std::uint32_t body = entries.GetCurrent();
        cursor.Seek(body);
        const std::uint32_t weight = cursor.ReadUInt32();
        rules.push_back(FetchRuleExpression(cursor, body + 4, weight, categoryFactory));
    }
    return rules;
}

std::vector<CategoryId> ReadChildIds(CacheCursor& cursor, std::uint32_t listOffset) {
    cursor.Seek(listOffset);
    const std::uint32_t count = cursor.ReadUInt32();
    // Dividing the bytes left keeps the test free of the overflow that count * kIdSize would risk,
    // and it bounds the reserve below.
    if (count > (cursor.FileSize() - cursor.Position()) / kIdSize)
        cursor.Corrupted("child list longer than the file", listOffset);
    std::vector<CategoryId> ids;
    ids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ids.push_back(CategoryId{cursor.Read16Bytes()});
    return ids;
}

std::u16string ReadText(CacheCursor& cursor, std::uint32_t offset, std::uint16_t length) {
    if (length == 0)
        return {};
    cursor.Seek(offset);
    return cursor.ReadWideString(length);
}

}  // namespace

// Text lengths are in bytes. For a body at 100 with an 8-byte name, the name length is at 128, the
// name at 130 and the description at 140.
CategoryRecordInfo ReadCategoryRecordInfo(CacheCursor& cursor, std::uint32_t body) {
    CategoryRecordInfo info;
    info.body = body;
    cursor.Seek(body);
    info.exclusionListOffset = cursor.ReadUInt32();
    info.ruleListOffset = cursor.ReadUInt32();
    info.childListOffset = cursor.ReadUInt32();
    info.id = CategoryId{cursor.Read16Bytes()};
    info.nameLength = cursor.ReadUInt16();
    info.nameOffset = cursor.Position();
    cursor.Skip(info.nameLength);
    info.descriptionLength = cursor.ReadUInt16();
    info.descriptionOffset = cursor.Position();
    return info;
}

CachedCategoryRecord ReadCategoryRecord(CacheCursor& cursor, std::uint32_t body,
                                        ICategoryFactory* categoryFactory) {
    const CategoryRecordInfo info = ReadCategoryRecordInfo(cursor, body);
    CachedCategoryRecord record;
    record.id = info.id;
    record.name = ReadText(cursor, info.nameOffset, info.nameLength);
    record.description = ReadText(cursor, info.descriptionOffset, info.descriptionLength);
    record.rules = ReadRuleList(cursor, info.ruleListOffset, categoryFactory);
    record.exclusionRules = ReadRuleList(cursor, info.exclusionListOffset, categoryFactory);
    record.childIds = ReadChildIds(cursor, info.childListOffset);
    return record;
}

}  // namespace fc::detail
