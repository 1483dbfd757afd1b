#pragma once
// The explanation over a categorizer's tree: the one place that knows how the tree holds
// its categories.

#include "engine/file_info/file_info_record.h"
#include "engine/tree/category_tree.h"
#include "fc/file_categorizer_explain.h"

namespace fc {

// Every node of the tree, in tree order, explained against the record.
Explanation ExplainTree(const CategoryTree& tree, const FileInfoRecord& record,
                        const ExplainRequest& request);

}  // namespace fc
