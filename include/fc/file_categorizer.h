#pragma once
// The file categorizer (class 0xBEFF178F): compiles the categories of a package into its
// cache file, answers which categories a file belongs to, and persists a small state that
// lets a later object take the cache file over without the package.
//
// One object answers IFileCategorizer .. IFileCategorizer5, ICategorySource and
// ICategoryLookup. The five categorizer versions differ only in the file description
// that MatchCategories and MatchBestCategory take (FileInfo .. FileInfo5); SetCategories,
// SaveState and RestoreState are one implementation behind all of them.
//
// Threads: MatchCategories, MatchBestCategory, GetCategories, GetCategoryById and
// GetCategoriesByIds may run concurrently on any threads. SetCategories and RestoreState
// replace the object's categories and must not overlap any other call on the same
// object; SaveState must not overlap them either. Objects handed out (enumerators,
// categories) keep the categories they came from alive and stay valid after a
// replacement.
//
// Before the first successful SetCategories or RestoreState, matching and lookups fail
// with 0x8000006B ("Not initialized"). A failed SetCategories or RestoreState leaves the
// object's categories and state as they were.
//
// Out-parameters: an interface pointer handed out carries one reference; on failure, and
// when a match call returns 1 ("False"), nothing is stored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/file_info.h"
#include "oqa/enumerator.h"
#include "oqa/object.h"
#include "oqa/serializer.h"

namespace fc {

// The settings record of the creation parameters (required).
struct FileCategorizerSettings {
    // Full path of the cache file, copied at construction. The file is created when
    // missing and rewritten in place (never truncated) by SetCategories.
    std::u16string cacheFilePath;
    // Size in bytes of the window through which the cache file is mapped.
    std::uint32_t viewSize = 0;
};

// The state that SaveState serializes and RestoreState accepts.
struct CategorizerState2 {
    std::u16string filePath;              // the cache file path of the saving object
    std::vector<std::uint8_t> contentId;  // the content id of its cache file: 16 bytes
};

inline constexpr std::uint32_t kCategorizerState2TypeId = 0x00083B1E;
inline constexpr const char* kCategorizerState2Name = "CategorizerState2";

inline constexpr oqa::FieldDescriptor kCategorizerState2Fields[] = {
    {"filePath", oqa::FieldKind::WideString, offsetof(CategorizerState2, filePath)},
    {"contentId", oqa::FieldKind::ByteArray, offsetof(CategorizerState2, contentId)},
};

// The descriptor the module hands to the host serializer for CategorizerState2.
inline constexpr oqa::RecordDescriptor kCategorizerState2Descriptor = {kCategorizerState2TypeId, 1,
                                                                       kCategorizerState2Fields, 2};

// Slots 3 to 9 of IFileCategorizer .. IFileCategorizer4.
//   MatchCategories: 0 and an enumerator of every matching category (weight descending,
//     equal weights by id ascending); 1 when none matched.
//   MatchBestCategory: 0 and the first matching category of the highest weight in tree
//     order; 1 when none matched.
//   SetCategories: compiles the categories (borrowed; enumerated from the enumerator's
//     current position, or from the first one when the feature
//     "app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary" is on) into the
//     cache file and makes them the object's categories. Null gives 0x80000046.
//   Reserved6, Reserved9: always 0x80000043 ("Not implemented").
//   SaveState: replaces *state with the serialized CategorizerState2.
//   RestoreState: validates the cache file against a state from SaveState (same path,
//     code unit for code unit; matching header and content id) and makes its categories
//     the object's categories. Another path gives 0x80010109, a header or content id that
//     does not match 0x80000046.
struct IFileCategorizer : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x9A065271;
    virtual oqa::result_t MatchCategories(const FileInfo& file,
                                          oqa::IEnumerator** categories) noexcept = 0;  // slot 3
    virtual oqa::result_t MatchBestCategory(const FileInfo& file,
                                            ICategory** category) noexcept = 0;      // slot 4
    virtual oqa::result_t SetCategories(oqa::IEnumerator* categories) noexcept = 0;  // slot 5
    virtual oqa::result_t Reserved6() noexcept = 0;                                  // slot 6
    virtual oqa::result_t SaveState(std::vector<std::uint8_t>* state) noexcept = 0;  // slot 7
    virtual oqa::result_t RestoreState(
        const std::vector<std::uint8_t>& state) noexcept = 0;  // slot 8
    virtual oqa::result_t Reserved9() noexcept = 0;            // slot 9

protected:
    ~IFileCategorizer() = default;
};

struct IFileCategorizer2 : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x3D4DF9F5;
    virtual oqa::result_t MatchCategories(const FileInfo2& file,
                                          oqa::IEnumerator** categories) noexcept = 0;  // slot 3
    virtual oqa::result_t MatchBestCategory(const FileInfo2& file,
                                            ICategory** category) noexcept = 0;      // slot 4
    virtual oqa::result_t SetCategories(oqa::IEnumerator* categories) noexcept = 0;  // slot 5
    virtual oqa::result_t Reserved6() noexcept = 0;                                  // slot 6
    virtual oqa::result_t SaveState(std::vector<std::uint8_t>* state) noexcept = 0;  // slot 7
    virtual oqa::result_t RestoreState(
        const std::vector<std::uint8_t>& state) noexcept = 0;  // slot 8
    virtual oqa::result_t Reserved9() noexcept = 0;            // slot 9

protected:
    ~IFileCategorizer2() = default;
};

struct IFileCategorizer3 : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x4A4AC963;
    virtual oqa::result_t MatchCategories(const FileInfo3& file,
                                          oqa::IEnumerator** categories) noexcept = 0;  // slot 3
    virtual oqa::result_t MatchBestCategory(const FileInfo3& file,
                                            ICategory** category) noexcept = 0;      // slot 4
    virtual oqa::result_t SetCategories(oqa::IEnumerator* categories) noexcept = 0;  // slot 5
    virtual oqa::result_t Reserved6() noexcept = 0;                                  // slot 6
    virtual oqa::result_t SaveState(std::vector<std::uint8_t>* state) noexcept = 0;  // slot 7
    virtual oqa::result_t RestoreState(
        const std::vector<std::uint8_t>& state) noexcept = 0;  // slot 8
    virtual oqa::result_t Reserved9() noexcept = 0;            // slot 9

protected:
    ~IFileCategorizer3() = default;
};

struct IFileCategorizer4 : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xD42E5CC0;
    virtual oqa::result_t MatchCategories(const FileInfo4& file,
                                          oqa::IEnumerator** categories) noexcept = 0;  // slot 3
    virtual oqa::result_t MatchBestCategory(const FileInfo4& file,
                                            ICategory** category) noexcept = 0;      // slot 4
    virtual oqa::result_t SetCategories(oqa::IEnumerator* categories) noexcept = 0;  // slot 5
    virtual oqa::result_t Reserved6() noexcept = 0;                                  // slot 6
    virtual oqa::result_t SaveState(std::vector<std::uint8_t>* state) noexcept = 0;  // slot 7
    virtual oqa::result_t RestoreState(
        const std::vector<std::uint8_t>& state) noexcept = 0;  // slot 8
    virtual oqa::result_t Reserved9() noexcept = 0;            // slot 9

protected:
    ~IFileCategorizer4() = default;
};

// The fifth version has no reserved slots: SaveState and RestoreState move up.
struct IFileCategorizer5 : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xA3296C56;
    virtual oqa::result_t MatchCategories(const FileInfo5& file,
                                          oqa::IEnumerator** categories) noexcept = 0;  // slot 3
    virtual oqa::result_t MatchBestCategory(const FileInfo5& file,
                                            ICategory** category) noexcept = 0;      // slot 4
    virtual oqa::result_t SetCategories(oqa::IEnumerator* categories) noexcept = 0;  // slot 5
    virtual oqa::result_t SaveState(std::vector<std::uint8_t>* state) noexcept = 0;  // slot 6
    virtual oqa::result_t RestoreState(
        const std::vector<std::uint8_t>& state) noexcept = 0;  // slot 7

protected:
    ~IFileCategorizer5() = default;
};

// Categories of a categorizer by id. Ids are compared byte for byte; the first category
// in tree order with the id is the one found.
struct ICategoryLookup : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0xA77231E6;
    // 0x8000004C ("Not found") when no category has the id.
    virtual oqa::result_t GetCategoryById(const CategoryId& id,
                                          ICategory** category) noexcept = 0;  // slot 3
    // One category per id, in the given order (a repeated id yields its category again).
    // Any unknown id gives 0x8000004C and no enumerator.
    virtual oqa::result_t GetCategoriesByIds(const std::vector<CategoryId>& ids,
                                             oqa::IEnumerator** categories) noexcept = 0;  // slot 4

protected:
    ~ICategoryLookup() = default;
};

}  // namespace fc
