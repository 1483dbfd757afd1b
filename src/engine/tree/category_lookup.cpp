#include "engine/tree/category_lookup.h"

#include "engine/categorizer/trace_origins.h"
#include "fc/category_id_text.h"
#include "oqa/check.h"

namespace fc {

namespace {

const CategoryNode& FindOrFail(const CategoryTree& tree, const CategoryId& id, int line) {
    const CategoryNode* node = tree.FindById(id);
    if (!node) {
        oqa::CheckResult(oqa::eNotFound, categorizer_origin::kFileCategorizer, line,
                         "Couldn't find category with ID: " + FormatCategoryId(id));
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

}  // namespace fc
