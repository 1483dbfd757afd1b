/*
 * Finds categories by id and turns a missing id into a failed check, so callers never receive a
 * null node. Both lookups go through FindOrFail and differ in the trace line they report. The
 * results point into the tree and are valid only while it lives.
 */
#include "engine/tree/category_lookup.h"

#include "fc/category_id_text.h"
#include "framework/check.h"
#include "framework/trace_origins.h"

namespace fc {

namespace {

const CategoryNode& FindOrFail(const CategoryTree& tree, const CategoryId& id, int line) {
    const CategoryNode* node = tree.FindById(id);
    if (!node) {
        // Has to throw for this code, since the dereference below relies on it.
        oqa::CheckResult(oqa::eNotFound, origin::kFileCategorizer, line,
                         "Couldn't find category with ID: " + FormatCategoryId(id));
    }
    return *node;
}

}  // namespace

const CategoryNode& FindCategory(const CategoryTree& tree, const CategoryId& id) {
    return FindOrFail(tree, id, origin::categorizer_line::kCategoryById);
}

std::vector<const CategoryNode*> FindCategories(const CategoryTree& tree,
                                                std::span<const CategoryId> ids) {
    std::vector<const CategoryNode*> nodes;
    nodes.reserve(ids.size());
    for (const CategoryId& id : ids)
        nodes.push_back(&FindOrFail(tree, id, origin::categorizer_line::kCategoriesByIds));
    return nodes;
}

}  // namespace fc
