#pragma once
// Everything a host needs to use the categorizer module.
//
// Threads: each header says which calls may run at once. AddRef, Release and
// QueryInterface may be called from any thread at any time.
#include "fc/category.h"
#include "fc/category_factory.h"
#include "fc/category_id_text.h"
#include "fc/category_source2.h"
#include "fc/class_ids.h"
#include "fc/expression.h"
#include "fc/file_categorizer.h"
#include "fc/file_categorizer_explain.h"
#include "fc/file_info.h"
#include "fc/localization.h"
#include "fc/rule.h"
#include "fc/storage_factory.h"
#include "oqa/oqa.h"
