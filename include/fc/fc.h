#pragma once
// Everything a host needs to use the categorizer module.
#include "fc/category.h"
#include "fc/category_factory.h"
#include "fc/category_id_text.h"
#include "fc/category_source2.h"
#include "fc/class_ids.h"
#include "fc/expression.h"
#include "fc/file_categorizer.h"
#include "fc/file_info.h"
#include "fc/localization.h"
#include "fc/rule.h"
#include "fc/storage_factory.h"
#include "oqa/oqa.h"
