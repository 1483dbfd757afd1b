#pragma once
// Everything a host needs to use the categorizer module.
#include "fc/class_ids.h"
#include "oqa/oqa.h"
