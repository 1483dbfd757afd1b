#pragma once
// The categorizer's cache file: compiling categories into it and reading them back.
//
// Layout: a 24-byte header (signature 0xFC1234FC, version 2, a 16-byte content id that is
// new for every write), then the category list: every category with its name, description,
// exclusion rules, rules and child ids, each rule's condition as a tagged expression tree.
// All integers are little-endian; offsets are absolute. The last 16 bytes of the file, in
// the padding beyond the data, carry a checksum of the data (cache_integrity.h): a file
// whose data does not match it is refused before anything is decoded; a file without it
// (written by another writer of the format) is read as before.
//
// Writing (SetCategories):
//   const CacheContentId id = WriteCacheFile(path, categories, tracer);
// opens the file for writing (kept, not truncated; exclusive lock, so a concurrent reader
// or writer gets "Sharing violation" 0x80010104), writes the header and every category
// that `categories` yields from its current position on, flushes, closes the file and
// returns the new content id. Compared values are written case-folded.
//
// Reading (at restore time):
//   CacheFileReader reader(path, viewSize, tracer);   // read-only, shared lock
//   reader.ValidateHeader(savedContentId);            // restore only
//   image::CategoryImage image = reader.ReadImage();  // what the categorizer matches on
//   std::vector<CachedCategoryRecord> categories = reader.ReadCategories(categoryFactory);
// Both decode the file with the same checks. ReadCategories yields the categories in file
// order, each rule's expression rebuilt through the factories of `categoryFactory` (category
// expressions carry a category with only an id). The reader trusts nothing: an offset or
// length outside the file, a list that does not end, data shared between records, an
// unknown tag, a field id out of range or nesting deeper than oqa::kMaxExpressionDepth is
// refused with a level-300 trace.
//
// Failures throw: oqa::CheckResultFailedException for platform failures (codes of the
// storage layer: 0x80010102 "File not found", 0x80010104, 0x80000062 "Out of space",
// 0x80010115 "Memory mapping failed" when the file vanishes under the mapping, ...) and
// for failed getters or factory calls; oqa::ResultCodeException for a refused header
// (0x80000046), an unknown tag (0x8000005D), an inconsistent tree (0x8000006A) and a
// corrupted file (0x80000069 "Bases corrupted"; also a file shorter than its header). Text
// that is not UTF-8 gives 0x80000046. The writer refuses, with 0x80000046 and before their
// bytes are written, what the format cannot hold: strings longer than 65535 UTF-8 bytes,
// n-ary nodes of more than 65535 operands, trees deeper than oqa::kMaxExpressionDepth.
// Callers convert at their boundary.
//
// Threads: a writer or reader belongs to one thread. The records returned own their data
// and keep no reference to the file, so the reader can be destroyed right after.
// Tracers and factories passed in are borrowed for the call (or the reader's life) and may
// be null where noted.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/cache_buffer.h"
#include "fc/category.h"
#include "fc/category_factory.h"
#include "fc/expression.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc::image {
class CategoryImage;
}

namespace fc {

using CacheContentId = std::array<std::uint8_t, 16>;

inline constexpr std::uint32_t kCacheSignature = 0xFC1234FC;
inline constexpr std::uint32_t kCacheVersion = 2;
inline constexpr std::uint32_t kCacheHeaderSize = 24;

struct CacheHeader {
    std::uint32_t signature = 0;
    std::uint32_t version = 0;
    CacheContentId contentId{};
};

// "signature: 4229051644, version: 2, contentId: 12, 250, ..." for traces.
std::string DescribeCacheHeader(const CacheHeader& header);
// The bytes as decimal numbers separated by ", " (the content-id part of the traces).
std::string DescribeContentId(std::span<const std::uint8_t> contentId);

// One rule read back: the stored weight (the bits of the rule's signed 32-bit weight;
// compare as unsigned) and its rebuilt expression tree (never null).
struct CachedRule {
    std::uint32_t weight = 0;
    oqa::Ptr<IExpression> expression;
};

// One category read back, as the category writer stored it.
struct CachedCategoryRecord {
    CategoryId id;
    std::u16string name;
    std::u16string description;
    std::vector<CachedRule> rules;
    std::vector<CachedRule> exclusionRules;
    std::vector<CategoryId> childIds;  // in stored order; duplicates kept
};

// Writes the cache file at `path` from `categories` (borrowed; must not be null: null is
// refused with 0x80000046 before the file is touched). Every element must answer
// ICategory; ICategory2 is optional (without it the category has no children). Each
// category's rule collections are reset before they are walked, so every rule is written
// even if an earlier walk left them at their end. Traces at level 700 "Write cache header:
// ..." and "Write categories" through `tracer` (may be null). A failure may leave the file
// partly rewritten; its old content id is then gone from the header only once the new
// header has been written.
CacheContentId WriteCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                              oqa::ITracer* tracer);

namespace storage {
class MemoryMappedStorage;
}

// What CompileCacheFile wrote: the content id and the file's bytes from offset 0 to the end
// of what was written (the file may go on with older bytes, which readers never reach). The
// file stays open and locked, its data on the way to disk, until Finish waits for it to get
// there (a failure throws as a flush does) and closes the file; destruction without Finish
// closes it without waiting.
class CompiledCacheFile {
public:
    CompiledCacheFile(const CacheContentId& id, detail::CacheBuffer data,
                      std::unique_ptr<storage::MemoryMappedStorage> file) noexcept;
    ~CompiledCacheFile();
    CompiledCacheFile(CompiledCacheFile&&) noexcept;
    CompiledCacheFile& operator=(CompiledCacheFile&&) noexcept;

    void Finish();

    CacheContentId contentId{};
    detail::CacheBuffer bytes;

private:
    std::unique_ptr<storage::MemoryMappedStorage> m_file;
};

// WriteCacheFile up to the wait for the disk: the categories are composed in memory in one
// pass, then put into the file with one large copy, so that a tree can be built from the
// very bytes that were written while they go to disk.
CompiledCacheFile CompileCacheFile(std::u16string_view path, oqa::IEnumerator* categories,
                                   oqa::ITracer* tracer);

// A cache file open for reading through a read-only mapping of `viewSize`-byte windows.
// The file stays open and shared-locked (writers get 0x80010104) until destruction.
class CacheFileReader {
public:
    // Opens `path` (open existing, regular files only) and maps it. `tracer` may be null
    // and must outlive the reader.
    CacheFileReader(std::u16string_view path, std::uint32_t viewSize, oqa::ITracer* tracer);
    ~CacheFileReader();
    CacheFileReader(const CacheFileReader&) = delete;
    CacheFileReader& operator=(const CacheFileReader&) = delete;

    // The 24 header bytes as stored (a file shorter than that is refused, 0x80000069).
    CacheHeader ReadHeader();

    // Restore-time validation: reads the header, traces it at level 700 ("Validating read
    // cache file header: ..."), then checks the signature, the version, that
    // `savedContentId` is 16 bytes long and that it equals the header's, in that order.
    // The first failed check throws oqa::ResultCodeException 0x80000046.
    void ValidateHeader(std::span<const std::uint8_t> savedContentId);

    // Every category of the file, in file order. `categoryFactory` (borrowed, not null)
    // makes the expression and rule factories and the id-only categories of category
    // expressions. Nothing is returned on failure.
    std::vector<CachedCategoryRecord> ReadCategories(ICategoryFactory* categoryFactory);

    // The category list decoded into an image (see engine/image/category_image.h): the
    // file's bytes are copied out of the mapping a window at a time, then decoded with
    // every check ReadCategories makes.
    image::CategoryImage ReadImage();

    // Every byte of the file, copied out of the mapping under the fault guard.
    detail::CacheBuffer ReadBytes();

private:
    std::unique_ptr<storage::MemoryMappedStorage> m_storage;
    oqa::ITracer* m_tracer;
};

// The records of an image, as ReadCategories gives them.
std::vector<CachedCategoryRecord> MakeCategoryRecords(const image::CategoryImage& image,
                                                      ICategoryFactory& categoryFactory);

}  // namespace fc
