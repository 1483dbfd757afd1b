#pragma once
// The explanation over a categorizer's trees: the one place that knows how a tree holds
// its categories. The categories are listed for the explanation once per tree and kept
// until a request comes for another tree.

#include <memory>
#include <mutex>

#include "engine/file_info/file_info_record.h"
#include "engine/tree/category_tree.h"
#include "fc/category_factory.h"
#include "fc/file_categorizer_explain.h"

namespace fc {

// Thread-safe: requests may come from any thread, for any tree.
class TreeExplainer {
public:
    // Every category of `tree`, in tree order, explained against the record. The rules'
    // expression objects are made through `categoryFactory` the first time a tree is
    // explained. Throws what evaluating a rule throws.
    Explanation Explain(const CategoryTreePtr& tree, const FileInfoRecord& record,
                        const ExplainRequest& request, ICategoryFactory& categoryFactory);

private:
    struct Source;
    std::shared_ptr<const Source> SourceFor(const CategoryTreePtr& tree,
                                            ICategoryFactory& categoryFactory);

    std::mutex m_mutex;
    std::shared_ptr<const Source> m_source;
};

}  // namespace fc
