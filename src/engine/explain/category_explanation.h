#pragma once
// The explanation of one file against a categorizer's tree: which categories match, with
// which weight and why, in the order MatchCategories hands them out.
//
// Data flow: every category of the tree, in tree order, is evaluated with a RuleExplainer
// (the image's evaluator, watched) exactly as matching evaluates it (exclusion rules
// first, up to the first that holds; then every rule; the weight is the largest of the
// matching rules'), and the matches are ordered by weight descending, then id ascending.
// Nothing here may differ from matching: a difference would explain a result the
// categorizer does not give.

#include "engine/file_info/file_info_record.h"
#include "engine/tree/category_tree.h"
#include "fc/file_categorizer_explain.h"

namespace fc {

// Throws what evaluating a rule throws; nothing is returned then. Reads the tree only:
// any number of threads may explain against one tree.
Explanation ExplainCategories(const CategoryTree& tree, const FileInfoRecord& record,
                              const ExplainRequest& request);

}  // namespace fc
