/*
 * Builds the nodes of a rule's expression tree and hands them out by interface, so callers do not
 * depend on the concrete classes. Leaves come first: field tests, list tests, a category or the
 * file flag. The logical constructors then join finished nodes, so a tree grows from its leaves up
 * to the root.
 */
#pragma once
// Constructors of the fourteen expression kinds, used by the expression factory. Each
// returns a new object with one reference; interface pointers passed in are borrowed and
// the expression takes its own reference.

#include <cstdint>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/expression.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"

namespace fc {

oqa::Ptr<IExpression> MakeStringOperationExpression(std::uint32_t operation, FieldId field,
                                                    std::u16string value);
oqa::Ptr<IExpression> MakeVersionOperationExpression(std::uint32_t operation, FieldId field,
                                                     VersionValue value);
oqa::Ptr<IExpression> MakeNumberOperationExpression(std::uint32_t operation, FieldId field,
                                                    std::uint32_t value);

oqa::Ptr<IExpression> MakeAndExpression(IExpression* left, IExpression* right);
oqa::Ptr<IExpression> MakeOrExpression(IExpression* left, IExpression* right);
oqa::Ptr<IExpression> MakeNotExpression(IExpression* child);
// The n-ary constructors return the specific interface, so the caller can reach GetExpressions
// without a further query. The vector is only read, and the caller's pointers stay valid.
oqa::Ptr<IAndNExpression> MakeAndNExpression(const std::vector<oqa::Ptr<IExpression>>& children);
oqa::Ptr<IOrNExpression> MakeOrNExpression(const std::vector<oqa::Ptr<IExpression>>& children);

// A null category still gives a node; the lack shows up later, when GetCategory answers
// eNotInitialized.
oqa::Ptr<IExpression> MakeCategoryExpression(ICategory* category);
oqa::Ptr<IExpression> MakeFileFlagExpression();

oqa::Ptr<IExpression> MakeInListExpression(oqa::ITracer* tracer, FieldId field,
                                           const std::vector<std::u16string>& values);
oqa::Ptr<IExpression> MakeNotInListExpression(oqa::ITracer* tracer, FieldId field,
                                              const std::vector<std::u16string>& values);
// The values are taken by value because the node sorts them and drops duplicates. GetValues
// therefore returns them in sorted order, not in the order given here.
oqa::Ptr<IBytesInListExpression> MakeBytesInListExpression(oqa::ITracer* tracer, FieldId field,
                                                           std::vector<ByteString> values);
oqa::Ptr<IBytesNotInListExpression> MakeBytesNotInListExpression(oqa::ITracer* tracer,
                                                                 FieldId field,
                                                                 std::vector<ByteString> values);

}  // namespace fc
