/*
 * Turns the field and operation names written in rules into the kinds and numeric codes that
 * expressions carry. Two constant tables hold the pairs, and both name lookups run through one
 * linear search over them. RequireField builds on FindField and turns an unknown name into an
 * exception, while the Find functions report it as null. The tables are compile-time constants, so
 * lookups need no set-up and the returned pointers stay valid for the life of the program.
 */
#include "rules/fields.h"

#include <algorithm>

#include "framework/check.h"
#include "framework/exception.h"

namespace fc {
namespace {

// Ids are numbered within a kind, so an id means something only together with its kind. "MD5" and
// "Hash" are two spellings of the same field, while "File.Md5Hash" has an id of its own. A search
// by id would therefore find two rows for string_field::Hash.
constexpr FieldDescriptor kFields[] = {
    {"Vendor.Name", ValueKind::String, string_field::VendorName},
    {"Product.Name", ValueKind::String, string_field::ProductName},
    {"File.Name", ValueKind::String, string_field::FileName},
    {"File.Path", ValueKind::String, string_field::FilePath},
    {"Certificate.Issuer", ValueKind::String, string_field::CertificateIssuer},
    {"Certificate.Thumbprint", ValueKind::String, string_field::CertificateThumbprint},
    {"Certificate.PublicKey", ValueKind::String, string_field::CertificatePublicKey},
    {"Certificate.Serial", ValueKind::String, string_field::CertificateSerial},
    {"Certificate.Subject", ValueKind::String, string_field::CertificateSubject},
    {"MD5", ValueKind::String, string_field::Hash},
    {"Hash", ValueKind::String, string_field::Hash},
    {"Package.Name", ValueKind::String, string_field::PackageName},
    {"MarketCategory", ValueKind::String, string_field::MarketCategory},
    {"Product.Version", ValueKind::Version, version_field::ProductVersion},
    {"File.Version", ValueKind::Version, version_field::FileVersion},
    {"Os.Version", ValueKind::Version, version_field::OsVersion},
    {"Signature.Flags", ValueKind::Number, number_field::SignatureFlags},
    {"File.RepStatus", ValueKind::Number, number_field::RepStatus},
    {"File.Format", ValueKind::Number, number_field::FileFormat},
    {"File.Md5Hash", ValueKind::String, string_field::FileMd5Hash},
    {"File.Sha256Hash", ValueKind::String, string_field::FileSha256Hash},
    {"Domain", ValueKind::Number, number_field::Domain},
};

// "FlagSet" and "FlagNotSet" are short spellings of the All forms: both "FlagSet" and "FlagSetAll"
// give FlagSetAll. The code alone does not tell which name a rule used.
constexpr OperationDescriptor kOperations[] = {
    {"Equal", OperationCode::Equal},
    {"NotEqual", OperationCode::NotEqual},
    {"Like", OperationCode::Like},
    {"Contains", OperationCode::Contains},
    {"BeginsWith", OperationCode::BeginsWith},
    {"EndsWith", OperationCode::EndsWith},
    {"Greater", OperationCode::Greater},
    {"GreaterOrEqual", OperationCode::GreaterOrEqual},
    {"Less", OperationCode::Less},
    {"LessOrEqual", OperationCode::LessOrEqual},
    {"In", OperationCode::In},
    {"NotIn", OperationCode::NotIn},
    {"FlagSet", OperationCode::FlagSetAll},
    {"FlagSetAll", OperationCode::FlagSetAll},
    {"FlagNotSet", OperationCode::FlagNotSetAll},
    {"FlagNotSetAll", OperationCode::FlagNotSetAll},
    {"FlagSetAny", OperationCode::FlagSetAny},
    {"FlagNotSetAny", OperationCode::FlagNotSetAny},
};

// Works for both tables because each row type has a name member. The first match wins, so a
// repeated name would hide the later row.
template <class Row>
const Row* FindByName(std::span<const Row> rows, std::string_view name) noexcept {
    const auto found =
        std::find_if(rows.begin(), rows.end(), [name](const Row& row) { return row.name == name; });
    // The pointer leads into the table itself, not to a copy, so the rows passed in must outlive
    // it.
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace

std::span<const FieldDescriptor> FieldTable() noexcept {
    return kFields;
}
std::span<const OperationDescriptor> OperationTable() noexcept {
    return kOperations;
}

const FieldDescriptor* FindField(std::string_view name) noexcept {
    return FindByName(FieldTable(), name);
}

const OperationDescriptor* FindOperation(std::string_view name) noexcept {
    return FindByName(OperationTable(), name);
}

const FieldDescriptor& RequireField(std::string_view name) {
    // Null must be caught here, since the function returns a reference and has no other way to
    // report an unknown name.
    const FieldDescriptor* field = FindField(name);
    if (!field)
        OQA_THROW_CODE_MSG(oqa::eUnexpected, "Unsupported file info field in expression");
    return *field;
}

// Pass only ids of fields whose kind is String: numbers are given per kind, so a version or number
// field's id could be mistaken for one of these.
bool IsEqualOnlyField(FieldId stringFieldId) noexcept {
    switch (stringFieldId) {
        case string_field::Hash:
        case string_field::CertificateThumbprint:
        case string_field::CertificatePublicKey:
        case string_field::CertificateSerial:
        case string_field::FileMd5Hash:
        case string_field::FileSha256Hash:
            return true;
        default:
            return false;
    }
}

}  // namespace fc
