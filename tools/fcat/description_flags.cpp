/*
 * Binds the describing options to a DescriptionOptions and later turns the parsed result into the
 * fc::FileInfo5 that is matched. The command line must be parsed between the two calls, since the
 * first one binds the members and the second reads them. The session is asked for facts just when
 * --file was given, and merging them with the options is left to BuildDescription.
 */
#include "fcat/description_flags.h"

namespace fcat {

// Each option writes straight into a member of d, so d must outlive the parse. Version texts are
// taken as typed here; one without any number is refused later, in BuildDescription.
void AddDescriptionOptions(CLI::App& command, DescriptionOptions& d) {
    command.add_option("--vendor", d.vendor, "Vendor.Name");
    command.add_option("--product", d.product, "Product.Name");
    command.add_option("--name", d.name, "File.Name");
    command.add_option("--path", d.path, "File.Path");
    command.add_option("--file-version", d.fileVersion, "File.Version, as text (1.2.3.4)");
    command.add_option("--product-version", d.productVersion, "Product.Version, as text");
    command.add_option("--os-version", d.osVersion, "Os.Version, as text");
    command.add_option("--hash", d.hash, "Hash (the MD5 field)");
    command.add_option("--cert-thumbprint", d.certThumbprint, "Certificate.Thumbprint");
    command.add_option("--cert-public-key", d.certPublicKey, "Certificate.PublicKey");
    command.add_option("--cert-issuer", d.certIssuer, "Certificate.Issuer");
    command.add_option("--cert-serial", d.certSerial, "Certificate.Serial");
    command.add_option("--cert-subject", d.certSubject, "Certificate.Subject");
    command.add_option("--package-name", d.packageName, "Package.Name");
    command.add_option("--market-category", d.marketCategory, "MarketCategory");
    command.add_option("--signature-flags", d.signatureFlags, "Signature.Flags (number)");
    command.add_option("--rep-status", d.repStatus, "File.RepStatus (number)");
    command.add_option("--file-format", d.fileFormat, "File.Format (number)");
    command.add_option("--md5", d.md5, "File.Md5Hash");
    command.add_option("--sha256", d.sha256, "File.Sha256Hash");
    command.add_option("--domain", d.domain, "Domain (number)");
    command.add_option("--category-id", d.categoryIds,
                       "A category the file belongs to (repeatable, in order)");
    command.add_flag("--file-flag", d.fileFlag, "Set the file flag");
    command.add_option("--file", d.file, "Start from the description of this file on disk");
}

fc::FileInfo5 DescribeForMatch(Session& session, const DescriptionOptions& description) {
    std::optional<fc::host::FileFacts> facts;
    if (description.file)
        facts = session.Describe(*description.file);
    // Without --file the null pointer makes BuildDescription start from an empty description. The
    // optional lives until the call has returned, so the pointer into it stays valid throughout.
    return BuildDescription(description, facts ? &*facts : nullptr);
}

}  // namespace fcat
