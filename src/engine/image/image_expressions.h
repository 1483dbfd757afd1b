#pragma once
// Expression objects made from an image on demand: the rule whose root is a node of the
// image, rebuilt through the expression factory of a category factory, exactly as reading
// the cache file through the factories gives it (same shapes, values, operand order;
// category expressions carry a category with only an id). The objects own their data and
// do not refer to the image.

#include <cstdint>

#include "engine/image/category_image.h"
#include "fc/category_factory.h"
#include "fc/expression.h"
#include "oqa/ptr.h"

namespace fc::image {

// Takes a rule factory and an expression factory from `categoryFactory` (a failure is a
// failed check, as is every factory failure on the way).
oqa::Ptr<IExpression> MakeExpression(const CategoryImage& image, std::uint32_t root,
                                     ICategoryFactory& categoryFactory);

}  // namespace fc::image
