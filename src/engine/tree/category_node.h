#pragma once
// One category of a categorizer's tree: a category of the compiled image. Its rules,
// name, description, children and parents are reached through the tree that holds it.

#include "engine/image/category_image.h"

namespace fc {

using CategoryNode = image::Category;

}  // namespace fc
