// The leaves that test no field: a category of the file and the file's flag.

#include "framework/object_model.h"
#include "rules/expressions.h"

namespace fc {
namespace {

class CategoryExpression final : public oqa::Object<CategoryExpression, ICategoryExpression> {
public:
    // Keeps the category's primary interface.
    explicit CategoryExpression(ICategory* category) {
        // With a null category m_category stays empty, and GetCategory relies on that to answer
        // eNotInitialized.
        if (category)
            category->QueryInterface(oqa::IObject::Id, m_category.RefVoid());
    }

    // The node picks the visitor method for its own kind, so a visitor learns the type without
    // casting.
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitCategory(this);
    }
    oqa::result_t GetCategory(ICategory** category) noexcept override {
        if (!category)
            return oqa::eInvalidArgument;
        if (!m_category)
            return oqa::eNotInitialized;
        // The member is held as IObject, so ICategory has to be asked for again; the query also
        // gives the caller a reference of its own.
        return m_category->QueryInterface(ICategory::Id, reinterpret_cast<void**>(category));
    }

private:
    oqa::Ptr<oqa::IObject> m_category;
};

// Holds no data: the node's kind, seen through VisitFileFlag, is all it tells a visitor.
class FileFlagExpression final : public oqa::Object<FileFlagExpression, IFileFlagExpression> {
public:
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitFileFlag(this);
    }
};

}  // namespace

oqa::Ptr<IExpression> MakeCategoryExpression(ICategory* category) {
    return oqa::MakeObject<CategoryExpression>(category);
}

oqa::Ptr<IExpression> MakeFileFlagExpression() {
    return oqa::MakeObject<FileFlagExpression>();
}

}  // namespace fc
