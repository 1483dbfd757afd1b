/*
 * Presents one node of a shared category tree as a read-only object whose getters read the name,
 * description and links from the tree on demand. GetChildren and GetParents pass the tree pointer
 * on to the enumerators they create, which in turn make objects of this kind for the linked nodes.
 * No member changes after construction, so the getters share no mutable state of their own.
 */
#include "engine/tree/cached_category.h"

#include "engine/tree/category_enumerators.h"
#include "framework/errors.h"
#include "framework/object_model.h"
#include "framework/out_param.h"

namespace fc {

namespace {

class CachedCategory final : public oqa::Object<CachedCategory, ICategory2> {
public:
    // `node` must be an element of `tree`: only a reference to it is stored, and its texts and
    // links are asked of that tree.
    CachedCategory(oqa::ITracer* tracer, CategoryTreePtr tree, const CategoryNode& node)
        : m_tracer(tracer), m_tree(std::move(tree)), m_node(node) {}

    oqa::result_t GetId(CategoryId* id) noexcept override { return oqa::StoreOut(id, m_node.id); }

    oqa::result_t GetName(std::u16string* name) noexcept override try {
        return oqa::StoreOut(name, m_tree->Name(m_node));
    }
    // Handles the function's try block: an exception that left this noexcept method would end the
    // process.
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t GetDescription(std::u16string* description) noexcept override try {
        return oqa::StoreOut(description, m_tree->Description(m_node));
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t GetExclusionRules(IRuleEnumerator**) noexcept override {
        // The out pointer is left untouched, so a caller must go by the result code.
        return oqa::eNotSupported;
    }
    oqa::result_t GetInclusionRules(IRuleEnumerator**) noexcept override {
        return oqa::eNotSupported;
    }

    oqa::result_t GetChildren(oqa::IEnumerator** children) noexcept override try {
        return HandOut(m_tree->Children(m_node), children);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t GetParents(oqa::IEnumerator** parents) noexcept override try {
        return HandOut(m_tree->Parents(m_node), parents);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    // The span views the tree's own list; the enumerator shares m_tree, so it stays valid after
    // this object is gone.
    oqa::result_t HandOut(std::span<const CategoryNode* const> nodes, oqa::IEnumerator** out) {
        // Refused before the enumerator is made: a detached one has no owner to free it.
        if (!out)
            return oqa::eInvalidArgument;
        *out = MakeCategoryListEnumerator(m_tracer.Get(), m_tree, nodes).Detach();
        return oqa::sOk;
    }

    const oqa::Ptr<oqa::ITracer> m_tracer;
    const CategoryTreePtr m_tree;
    // The tree is immutable and kept alive by m_tree, so the node is read in place.
    const CategoryNode& m_node;
};

}  // namespace

oqa::Ptr<ICategory2> MakeCachedCategory(oqa::ITracer* tracer, CategoryTreePtr tree,
                                        const CategoryNode& node) {
    return oqa::MakeObject<CachedCategory>(tracer, std::move(tree), node);
}

}  // namespace fc
