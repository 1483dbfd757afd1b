// The expression factory: reads the holders, makes the expression, hands it out.

#include "framework/errors.h"
#include "framework/object_model.h"
#include "rules/category_factory.h"
#include "rules/enum_holder.h"
#include "rules/expressions.h"

namespace fc {
namespace {

// Passes the one reference held by `made` to the caller, with no extra count. `out` is written
// without a test, so each method checks it first. Since `made` is an argument, it is complete
// before this runs: when making the expression throws, `*out` keeps its old value. It is a
// template because the n-ary and byte list methods hand out narrower interfaces than IExpression.
template <class Interface>
oqa::result_t HandOut(oqa::Ptr<Interface> made, Interface** out) noexcept {
    *out = made.Detach();
    return oqa::sOk;
}

// The methods keep one order: test the out pointer, read the holders, make the expression, hand it
// out. A call with both a null out pointer and an unset holder therefore gives eInvalidArgument
// and does not reach the throwing read. Apart from the tracer the factory has no state, so no call
// depends on an earlier one.
class ExpressionFactory final : public oqa::Object<ExpressionFactory, IExpressionFactory3> {
public:
    explicit ExpressionFactory(oqa::ITracer* tracer) : m_tracer(tracer) {}

    oqa::result_t CreateStringOperationExpression(EnumHolder operation, EnumHolder field,
                                                  std::u16string_view value,
                                                  IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // Read in a statement of its own because C++ does not fix the order in which arguments are
        // evaluated; this way the operation is checked before the field.
        const std::uint32_t op = ReadHolder(operation);
        // The text is copied into a string that goes to the expression, so the caller's view need
        // not outlive the call.
        return HandOut(MakeStringOperationExpression(op, ReadHolder(field), std::u16string(value)),
                       expression);
    }
    // An unset holder's RuntimeError and a failed allocation both end up here instead of leaving
    // the noexcept method. The handler belongs to an ordinary method, so m_tracer can still be
    // used in it.
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateVersionOperationExpression(EnumHolder operation, EnumHolder field,
                                                   const VersionValue& value,
                                                   IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // Only the holder's flag is checked, not the range of the operation. Callers that come
        // through PlanExpression have had the code limited to LessOrEqual and below.
        const std::uint32_t op = ReadHolder(operation);
        return HandOut(MakeVersionOperationExpression(op, ReadHolder(field), value), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateCategoryExpression(ICategory* category,
                                           IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // The category is passed on as given; a null one is not refused at this level.
        return HandOut(MakeCategoryExpression(category), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateAndExpression(IExpression* left, IExpression* right,
                                      IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // Operands are not tested for null here. BuildNumberChain calls this once for each number
        // after the first of a NotIn list, so four numbers mean three calls, each taking the
        // previous result as `left`.
        return HandOut(MakeAndExpression(left, right), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateOrExpression(IExpression* left, IExpression* right,
                                     IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // Serves the chains of In lists in the same way. Depth is not limited here:
        // BuildNumberChain checks the length before its first call, and other callers must watch
        // their own nesting.
        return HandOut(MakeOrExpression(left, right), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateNotExpression(IExpression* child,
                                      IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        return HandOut(MakeNotExpression(child), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateFileFlagExpression(IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        return HandOut(MakeFileFlagExpression(), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateInListExpression(EnumHolder field,
                                         const std::vector<std::u16string>& values,
                                         IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // Unlike the single-value expressions, the list makers are also given the tracer. An unset
        // field throws while the arguments are evaluated, so no list is made.
        return HandOut(MakeInListExpression(m_tracer.Get(), ReadHolder(field), values), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateNotInListExpression(EnumHolder field,
                                            const std::vector<std::u16string>& values,
                                            IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // The negated list has a maker of its own and is not a Not node around an In list, so it
        // adds no level to the tree.
        return HandOut(MakeNotInListExpression(m_tracer.Get(), ReadHolder(field), values),
                       expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateNumberOperationExpression(EnumHolder operation, EnumHolder field,
                                                  std::uint32_t value,
                                                  IExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // This number is a NumberOperation, not an OperationCode; BuildExpression passes the value
        // that PlanNumberExpression mapped.
        const std::uint32_t op = ReadHolder(operation);
        return HandOut(MakeNumberOperationExpression(op, ReadHolder(field), value), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateAndNExpression(const std::vector<oqa::Ptr<IExpression>>& children,
                                       IAndNExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        // HandOut takes its type from the maker, so the caller receives an IAndNExpression with no
        // query. All children hang under one node, so five operands add one level where a chain of
        // And nodes would add four.
        return HandOut(MakeAndNExpression(children), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateOrNExpression(const std::vector<oqa::Ptr<IExpression>>& children,
                                      IOrNExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        return HandOut(MakeOrNExpression(children), expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateBytesInListExpression(EnumHolder field,
                                              const std::vector<ByteString>& values,
                                              IBytesInListExpression** expression) noexcept override
        try {
        if (!expression)
            return oqa::eInvalidArgument;
        // The values are bytes and go on as they are, with no conversion to UTF-16 as the builder
        // does for string lists.
        return HandOut(MakeBytesInListExpression(m_tracer.Get(), ReadHolder(field), values),
                       expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

    oqa::result_t CreateBytesNotInListExpression(
        EnumHolder field, const std::vector<ByteString>& values,
        IBytesNotInListExpression** expression) noexcept override try {
        if (!expression)
            return oqa::eInvalidArgument;
        return HandOut(MakeBytesNotInListExpression(m_tracer.Get(), ReadHolder(field), values),
                       expression);
    }
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    // Held with a count, so the tracer stays alive as long as the factory; it may be null.
    const oqa::Ptr<oqa::ITracer> m_tracer;
};

}  // namespace

oqa::Ptr<IExpressionFactory3> MakeExpressionFactory(oqa::ITracer* tracer) {
    // Returns the widest factory interface; CategoryFactory::CreateExpressionFactory narrows it
    // for its callers.
    return oqa::MakeObject<ExpressionFactory>(tracer);
}

}  // namespace fc
