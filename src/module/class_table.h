#pragma once
// The module's exported classes, searched in table order by oqaCreateObject.

#include <span>

#include "oqa/creation_parameters.h"
#include "oqa/ptr.h"

namespace fc {

// Builds an object from the creation parameters and returns its IObject with one
// reference; throws on failure.
using ClassCreator = oqa::Ptr<oqa::IObject> (*)(const oqa::CreationParameters& parameters);

struct ClassTableRow {
    oqa::ClassId classId;
    const char* className;
    ClassCreator create;  // null while the class is not built: its id is then unknown
};

std::span<const ClassTableRow> ClassTable() noexcept;

}  // namespace fc
