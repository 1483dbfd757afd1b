#pragma once
// The vocabulary of rules: the file-info fields a rule may test and the operations it may
// apply, by the names rules write them with. These tables are the module's only
// definition of those names and numbers.

#include <span>
#include <string_view>

#include "fc/expression.h"

namespace fc {

struct FieldDescriptor {
    std::string_view name;  // compared byte for byte
    ValueKind kind;
    FieldId id;  // numbered within the kind
};

struct OperationDescriptor {
    std::string_view name;
    OperationCode code;
};

// The 22 fields and 18 operations, in lookup order.
std::span<const FieldDescriptor> FieldTable() noexcept;
std::span<const OperationDescriptor> OperationTable() noexcept;

// Linear search for an exact name; null when the name is unknown.
const FieldDescriptor* FindField(std::string_view name) noexcept;
const OperationDescriptor* FindOperation(std::string_view name) noexcept;

// The field, or ResultCodeException 0x80000040 "Unsupported file info field in expression".
const FieldDescriptor& RequireField(std::string_view name);

// String fields that accept only Equal and NotEqual among the single-value operations
// (hashes, certificate thumbprint, public key and serial).
bool IsEqualOnlyField(FieldId stringFieldId) noexcept;

}  // namespace fc
