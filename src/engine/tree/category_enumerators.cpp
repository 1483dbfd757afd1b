/*
 * Walks sequences of tree nodes and makes a new category object for the element it stands on. One
 * template serves three element forms (nodes, node pointers and matches), and the NodeOf overloads
 * reduce each to a node. The factories differ in who owns the sequence: for lists inside the tree
 * the tree pointer is the owner, while a caller's list is first moved into shared storage. An
 * object handed out holds the tree itself, so it may outlive its enumerator.
 */
#include "engine/tree/category_enumerators.h"

#include <memory>

#include "engine/tree/cached_category.h"
#include "framework/errors.h"
#include "framework/object_model.h"

namespace fc {

namespace {

const CategoryNode& NodeOf(const CategoryNode& node) noexcept {
    return node;
}
const CategoryNode& NodeOf(const CategoryNode* node) noexcept {
    return *node;
}
const CategoryNode& NodeOf(const Match& match) noexcept {
    return *match.node;
}

// One protocol over a borrowed sequence of elements; `m_owner` keeps the sequence alive
// (the tree itself, or a list of the enumerator's own shared with its clones).
template <class Element>
class CategorySequenceEnumerator final
    : public oqa::Object<CategorySequenceEnumerator<Element>, oqa::IEnumerator, oqa::ICloneable> {
public:
    CategorySequenceEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                               std::shared_ptr<const void> owner, std::span<const Element> elements)
        : m_tracer(tracer),
          m_tree(std::move(tree)),
          m_owner(std::move(owner)),
          m_elements(elements),
          m_current(elements.size()) {}

    // A position equal to the size means not started, so the first call goes to 0 instead of
    // stepping. With three elements the position runs 3, 0, 1, 2; the fourth call finds 2 + 1 ==
    // 3, returns sFalse and stays at 2, where GetCurrent still gives the last element.
    oqa::result_t MoveNext() noexcept override {
        const std::size_t end = m_elements.size();
        // Must come first: in an empty sequence 0 is both the size and the start, so the next test
        // would report an element that does not exist.
        if (end == 0)
            return oqa::sFalse;
        if (m_current == end) {
            m_current = 0;
            return oqa::sOk;
        }
        if (m_current + 1 == end)
            return oqa::sFalse;
        ++m_current;
        return oqa::sOk;
    }

    oqa::result_t GetCurrent(oqa::IObject** element) noexcept override try {
        if (!element)
            return oqa::eInvalidArgument;
        // Also refuses an empty sequence, whose position 0 always equals its size.
        if (m_current == m_elements.size())
            return oqa::eInvalidState;
        auto category = MakeCachedCategory(m_tracer.Get(), m_tree, NodeOf(m_elements[m_current]));
        *element = category.Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t Reset() noexcept override {
        m_current = m_elements.size();
        return oqa::sOk;
    }

    // The clone shares the owner and the span and copies no element. It is constructed afresh, so
    // it has not started, whatever the position here.
    oqa::result_t Clone(oqa::IEnumerator** clone) noexcept override try {
        if (!clone)
            return oqa::eInvalidArgument;
        *clone =
            oqa::MakeObject<CategorySequenceEnumerator>(m_tracer.Get(), m_tree, m_owner, m_elements)
                .Detach();
        return oqa::sOk;
    }
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    const oqa::Ptr<oqa::ITracer> m_tracer;
    const CategoryTreePtr m_tree;
    // Never read, only held so that the memory behind m_elements is not freed.
    const std::shared_ptr<const void> m_owner;
    const std::span<const Element> m_elements;
    std::size_t m_current;  // == size: not started
};

template <class Element>
oqa::Ptr<oqa::IEnumerator> MakeSequenceEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                                  std::shared_ptr<const void> owner,
                                                  std::span<const Element> elements) {
    return oqa::MakeObject<CategorySequenceEnumerator<Element>>(tracer, std::move(tree),
                                                                std::move(owner), elements);
}

template <class Element>
oqa::Ptr<oqa::IEnumerator> MakeOwningEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                                std::vector<Element> elements) {
    auto owned = std::make_shared<const std::vector<Element>>(std::move(elements));
    // The span is taken once the vector has its final place; moving `owned` afterwards moves only
    // the pointer, so the view stays valid.
    const std::span<const Element> view(*owned);
    return MakeSequenceEnumerator(tracer, std::move(tree), std::move(owned), view);
}

}  // namespace

oqa::Ptr<oqa::IEnumerator> MakeAllCategoriesEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree) {
    const std::span<const CategoryNode> nodes = tree->Nodes();
    return MakeSequenceEnumerator(tracer, tree, tree, nodes);
}

oqa::Ptr<oqa::IEnumerator> MakeCategoryListEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                                      std::span<const CategoryNode* const> nodes) {
    return MakeSequenceEnumerator(tracer, tree, tree, nodes);
}

oqa::Ptr<oqa::IEnumerator> MakeCategoryListEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                                      std::vector<const CategoryNode*> nodes) {
    return MakeOwningEnumerator(tracer, std::move(tree), std::move(nodes));
}

oqa::Ptr<oqa::IEnumerator> MakeMatchEnumerator(oqa::ITracer* tracer, CategoryTreePtr tree,
                                               MatchList matches) {
    return MakeOwningEnumerator(tracer, std::move(tree), std::move(matches));
}

}  // namespace fc
