#include "engine/tree/category_lookup.h"

#include "engine/categorizer/trace_origins.h"
#include "oqa/check.h"

namespace fc {

namespace {

const CategoryNode& FindOrFail(const CategoryTree& tree, const CategoryId& id, int line) {
    const CategoryNode* node = tree.FindById(id);
    if (!node) {
        oqa::CheckResult(oqa::eNotFound, categorizer_origin::kFileCategorizer, line,
                         "Couldn't find category with ID: " + FormatCategoryIdText(id));
    }
    return *node;
}

}  // namespace

const CategoryNode& FindCategory(const CategoryTree& tree, const CategoryId& id) {
    return FindOrFail(tree, id, categorizer_origin::kCategoryByIdLine);
}

std::vector<const CategoryNode*> FindCategories(const CategoryTree& tree,
                                                std::span<const CategoryId> ids) {
    std::vector<const CategoryNode*> nodes;
    nodes.reserve(ids.size());
    for (const CategoryId& id : ids)
        nodes.push_back(&FindOrFail(tree, id, categorizer_origin::kCategoriesByIdsLine));
    return nodes;
}

std::string FormatCategoryIdText(const CategoryId& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kDigits[id.bytes[i] >> 4]);
        text.push_back(kDigits[id.bytes[i] & 0xF]);
    }
    return text;
}

}  // namespace fc
