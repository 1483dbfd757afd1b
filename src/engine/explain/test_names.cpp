/*
 * Turns the numeric kinds, field ids and operation codes of an expression into readable names, by
 * a linear search of the rules' descriptor tables or by indexing a local array. A code found in
 * neither becomes a prefix, "#" and the number, so an unknown code still gives a text instead of
 * an error.
 */
#include "engine/explain/test_names.h"

#include <array>

#include "rules/fields.h"

namespace fc::detail {

namespace {

// A value outside the three cases falls through to "Kind".
const char* KindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::String:
            return "String";
        case ValueKind::Version:
            return "Version";
        case ValueKind::Number:
            return "Number";
    }
    return "Kind";
}

std::string Unnamed(const char* prefix, std::uint32_t code) {
    return std::string(prefix) + "#" + std::to_string(code);
}

}  // namespace

std::string FieldName(ValueKind kind, FieldId id) {
    // "MD5" and "Hash" share a field; rules more often say Hash.
    if (kind == ValueKind::String && id == string_field::Hash)
        return "Hash";
    // Ids repeat across kinds (0 is both a string and a version field), so kind and id must both
    // match.
    for (const FieldDescriptor& field : FieldTable()) {
        if (field.kind == kind && field.id == id)
            return std::string(field.name);
    }
    return Unnamed(KindName(kind), id);
}

std::string OperationName(std::uint32_t code) {
    for (const OperationDescriptor& operation : OperationTable()) {
        if (static_cast<std::uint32_t>(operation.code) == code)
            return std::string(operation.name);
    }
    return Unnamed("Operation", code);
}

std::string NumberOperationName(std::uint32_t code) {
    static constexpr std::array<const char*, 6> kNames = {
        "Equal", "NotEqual", "FlagSet", "FlagNotSet", "FlagSetAny", "FlagNotSetAny"};
    // A code is its name's position in the array: 2 gives "FlagSet", while 6 is past the end and
    // gives "NumberOperation#6".
    return code < kNames.size() ? kNames[code] : Unnamed("NumberOperation", code);
}

}  // namespace fc::detail
