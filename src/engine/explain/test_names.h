#pragma once
// The names an explanation gives fields and operations: those that rules are written
// with.

#include <cstdint>
#include <string>

#include "fc/expression.h"

namespace fc::detail {

// "File.Name", "Product.Version", "Signature.Flags", ...; an id no field has gives
// "String#42" (kind and number).
std::string FieldName(ValueKind kind, FieldId id);
// Codes of string and version operations: "Equal" .. "LessOrEqual".
std::string OperationName(std::uint32_t code);
// NumberOperation codes: "Equal", "NotEqual", "FlagSet", "FlagNotSet", "FlagSetAny",
// "FlagNotSetAny".
std::string NumberOperationName(std::uint32_t code);

}  // namespace fc::detail
