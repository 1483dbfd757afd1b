/*
 * Implements the category object, which takes its id, texts and enumerators at construction and
 * only reads them afterwards. It has two faces over the same members: the public getters copy
 * texts out and hand over counted enumerators, while the detail::ICategoryData methods give views
 * and borrowed pointers. Rule collections are shared between callers, but children and parents are
 * cloned on each request, so one caller's walk does not move another's.
 */
#include "framework/errors.h"
#include "framework/object_model.h"
#include "framework/out_param.h"
#include "rules/category_data.h"
#include "rules/rule_objects.h"

namespace fc {
namespace {

// The shared enumerator itself, so that every holder sees one position.
oqa::result_t HandOutShared(IRuleEnumerator* rules, IRuleEnumerator** out) noexcept {
    if (!out)
        return oqa::eInvalidArgument;
    // A missing collection is a success with a null pointer, so callers must test the pointer as
    // well as the result.
    if (!rules) {
        *out = nullptr;
        return oqa::sOk;
    }
    return rules->QueryInterface(IRuleEnumerator::Id, reinterpret_cast<void**>(out));
}

// A fresh clone standing before the first category.
oqa::result_t HandOutClone(oqa::IEnumerator* categories, oqa::IEnumerator** out) noexcept {
    if (!out)
        return oqa::eInvalidArgument;
    if (!categories) {
        *out = nullptr;
        return oqa::sOk;
    }
    oqa::Ptr<oqa::ICloneable> cloneable;
    // An enumerator without ICloneable, such as the one MakeCategoryListEnumerator makes, ends
    // here with the query's own failure code, and `*out` is left as it was.
    const oqa::result_t queried =
        categories->QueryInterface(oqa::ICloneable::Id, cloneable.RefVoid());
    if (OQA_FAILED(queried))
        return queried;
    // The clone lands in a local pointer first, so `*out` is written only after Clone succeeded;
    // Detach then passes the reference on without another count.
    oqa::Ptr<oqa::IEnumerator> clone;
    const oqa::result_t cloned = cloneable->Clone(clone.Ref());
    if (OQA_FAILED(cloned))
        return cloned;
    *out = clone.Detach();
    return oqa::sOk;
}

class Category final : public oqa::Object<Category, ICategory2, detail::ICategoryData> {
public:
    explicit Category(const CategoryMembers& members)
        : m_id(members.id),
          m_name(members.name),
          m_description(members.description),
          m_exclusionRules(members.exclusionRules),
          m_inclusionRules(members.inclusionRules),
          m_children(members.children),
          m_parents(members.parents) {}

    oqa::result_t GetId(CategoryId* id) noexcept override { return oqa::StoreOut(id, m_id); }
    oqa::result_t GetName(std::u16string* name) noexcept override try {
        return oqa::StoreOut(name, m_name);
    }
    // Copying the text may throw for lack of memory, and an exception leaving a noexcept method
    // would end the process. The category holds no tracer, hence the null.
    OQA_CATCH_RETURN(nullptr)
    oqa::result_t GetDescription(std::u16string* description) noexcept override try {
        return oqa::StoreOut(description, m_description);
    }
    OQA_CATCH_RETURN(nullptr)
    oqa::result_t GetExclusionRules(IRuleEnumerator** rules) noexcept override {
        return HandOutShared(m_exclusionRules.Get(), rules);
    }
    oqa::result_t GetInclusionRules(IRuleEnumerator** rules) noexcept override {
        return HandOutShared(m_inclusionRules.Get(), rules);
    }
    oqa::result_t GetChildren(oqa::IEnumerator** children) noexcept override {
        return HandOutClone(m_children.Get(), children);
    }
    oqa::result_t GetParents(oqa::IEnumerator** parents) noexcept override {
        return HandOutClone(m_parents.Get(), parents);
    }

    const CategoryId& Identifier() noexcept override { return m_id; }
    std::u16string_view Name() noexcept override { return m_name; }
    std::u16string_view Description() noexcept override { return m_description; }
    oqa::IEnumerator* Children() noexcept override { return m_children.Get(); }
    IRuleEnumerator* ExclusionRules() noexcept override { return m_exclusionRules.Get(); }
    IRuleEnumerator* InclusionRules() noexcept override { return m_inclusionRules.Get(); }

private:
    const CategoryId m_id;
    const std::u16string m_name;
    const std::u16string m_description;
    // The const fixes the pointer, not the enumerator behind it: a rule collection handed out by
    // GetExclusionRules can still be moved by whoever holds it.
    const oqa::Ptr<IRuleEnumerator> m_exclusionRules;
    const oqa::Ptr<IRuleEnumerator> m_inclusionRules;
    const oqa::Ptr<oqa::IEnumerator> m_children;
    const oqa::Ptr<oqa::IEnumerator> m_parents;
};

}  // namespace

oqa::Ptr<ICategory2> MakeCategory(const CategoryMembers& members) {
    return oqa::MakeObject<Category>(members);
}

}  // namespace fc
