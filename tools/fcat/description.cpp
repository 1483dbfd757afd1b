/*
 * Gathers descriptions of files to be matched and turns them into fc::FileInfo5. Options arrive
 * through CLI11, which writes into a bound DescriptionOptions, or as a JSON object that FromJson
 * maps key by key onto the same struct, so both routes meet in BuildDescription. That function
 * starts from disk facts or an empty description and lays the set options over it. An unset
 * optional leaves the value beneath it alone, which is what lets the facts show through.
 */
#include "fcat/description.h"

#include <stdexcept>

#include "fc/category_id_text.h"
#include "fcat/file_names.h"
#include "fcat/text.h"
#include "fcat/value_text.h"
#include "values/value_parsing.h"

namespace fcat {
namespace {

// An unset option keeps what the member already holds, such as a disk fact; an option set to an
// empty text still replaces it.
void SetText(std::u16string& member, const std::optional<std::string>& value) {
    if (value)
        member = Utf16(*value);
}

void SetVersion(fc::VersionValue& member, const std::optional<std::string>& value,
                const char* key) {
    if (!value)
        return;
    // The check comes before parsing so that a text without any number is refused, with the key in
    // quotes to name the culprit.
    CheckVersionOption(std::string("\"") + key + "\"", *value);
    member = fc::ParseVersion(*value);
}

// Checks a version option's text before it is stored.
CLI::Validator VersionText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // To CLI11 an empty returned string means the text is accepted; any other string is
            // the error shown to the user.
            return ReadVersionText(text).hasNumber ? std::string()
                                                   : "'" + text + "' is not " + kVersionForm;
        },
        "VERSION");
}

// Rewrites a number option's text as decimal (CLI11 reads leading zeros otherwise).
CLI::Validator NumberText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const NumberReading reading = ReadNumber(text);
            if (!reading.value)
                return "'" + text + "' is not " + kNumberForm;
            // The text is changed in place, and CLI11 then converts the changed text to the
            // member's type: 0x10 arrives there as 16.
            text = std::to_string(*reading.value);
            return {};
        },
        "NUMBER");
}

template <class T>
void SetNumber(T& member, const std::optional<T>& value) {
    // Zero counts as set: the test is on the optional, not on the number, so an explicit 0
    // replaces a non-zero fact.
    if (value)
        member = *value;
}

// The JSON keys and the members they set.
struct TextKey {
    const char* key;
    std::optional<std::string> DescriptionOptions::*member;
};
// Kept apart from TextKey because a member pointer carries the member's type, and because numbers
// need a range check.
struct NumberKey {
    const char* key;
    std::optional<std::uint32_t> DescriptionOptions::*member;
};

// Each key is spelled like its long option without the dashes. A text member left out of this
// table would have its key rejected as unknown by FromJson.
constexpr TextKey kTextKeys[] = {
    {"vendor", &DescriptionOptions::vendor},
    {"product", &DescriptionOptions::product},
    {"name", &DescriptionOptions::name},
    {"path", &DescriptionOptions::path},
    {"file-version", &DescriptionOptions::fileVersion},
    {"product-version", &DescriptionOptions::productVersion},
    {"os-version", &DescriptionOptions::osVersion},
    {"hash", &DescriptionOptions::hash},
    {"cert-thumbprint", &DescriptionOptions::certThumbprint},
    {"cert-public-key", &DescriptionOptions::certPublicKey},
    {"cert-issuer", &DescriptionOptions::certIssuer},
    {"cert-serial", &DescriptionOptions::certSerial},
    {"cert-subject", &DescriptionOptions::certSubject},
    {"package-name", &DescriptionOptions::packageName},
    {"market-category", &DescriptionOptions::marketCategory},
    {"md5", &DescriptionOptions::md5},
    {"sha256", &DescriptionOptions::sha256},
    {"file", &DescriptionOptions::file},
};
constexpr NumberKey kNumberKeys[] = {
    {"signature-flags", &DescriptionOptions::signatureFlags},
    {"rep-status", &DescriptionOptions::repStatus},
    {"file-format", &DescriptionOptions::fileFormat},
    {"domain", &DescriptionOptions::domain},
};

// The parser stores a whole number without a minus sign as unsigned, so -1, 1.5 and "1" fail the
// first test. The value is compared at 64 bits before it is narrowed; otherwise 4294967296 would
// wrap to 0.
std::uint32_t JsonNumber(const std::string& key, const nlohmann::json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        throw std::invalid_argument("\"" + key + "\" must be a number from 0 to 4294967295");
    return value.get<std::uint32_t>();
}

// Tries the text table, then the number table, then the two keys whose values need their own
// handling. A key found nowhere returns false, while a known key with a value of the wrong type
// throws, so the caller can report the two errors differently.
bool SetFromJson(DescriptionOptions& options, const std::string& key, const nlohmann::json& value) {
    for (const TextKey& text : kTextKeys) {
        if (key != text.key)
            continue;
        if (!value.is_string())
            throw std::invalid_argument("\"" + key + "\" must be a string");
        options.*text.member = value.get<std::string>();
        return true;
    }
    for (const NumberKey& number : kNumberKeys) {
        if (key != number.key)
            continue;
        options.*number.member = JsonNumber(key, value);
        return true;
    }
    if (key == "category-id") {
        // A lone value is wrapped in an array, so "x" and ["x"] store the same single id. The ids
        // stay text here; BuildDescription parses them and refuses malformed ones.
        const auto ids = value.is_array() ? value : nlohmann::json::array({value});
        for (const auto& id : ids) {
            if (!id.is_string())
                throw std::invalid_argument("\"category-id\" must hold strings");
            options.categoryIds.push_back(id.get<std::string>());
        }
        return true;
    }
    if (key == "file-flag") {
        if (!value.is_boolean())
            throw std::invalid_argument("\"file-flag\" must be true or false");
        options.fileFlag = value.get<bool>();
        return true;
    }
    return false;
}

}  // namespace

DescriptionOptions DescriptionOptions::FromJson(const nlohmann::json& object) {
    if (!object.is_object())
        throw std::invalid_argument("a description must be a JSON object");
    DescriptionOptions options;
    for (const auto& [key, value] : object.items()) {
        if (!SetFromJson(options, key, value))
            throw std::invalid_argument("unknown key \"" + key + "\"");
    }
    return options;
}

// CLI11 keeps references to the members of d, so d must stay alive and in place until the command
// line has been parsed. Version options use check, which leaves the text as typed; number options
// use transform, because their text must be rewritten before CLI11 converts it.
void AddDescriptionOptions(CLI::App& command, DescriptionOptions& d) {
    command.add_option("--vendor", d.vendor, "Vendor.Name");
    command.add_option("--product", d.product, "Product.Name");
    command.add_option("--name", d.name, "File.Name");
    command.add_option("--path", d.path, "File.Path");
    command.add_option("--file-version", d.fileVersion, "File.Version, as text (1.2.3.4)")
        ->check(VersionText());
    command.add_option("--product-version", d.productVersion, "Product.Version, as text")
        ->check(VersionText());
    command.add_option("--os-version", d.osVersion, "Os.Version, as text")->check(VersionText());
    command.add_option("--hash", d.hash, "Hash (the MD5 field)");
    command.add_option("--cert-thumbprint", d.certThumbprint, "Certificate.Thumbprint");
    command.add_option("--cert-public-key", d.certPublicKey, "Certificate.PublicKey");
    command.add_option("--cert-issuer", d.certIssuer, "Certificate.Issuer");
    command.add_option("--cert-serial", d.certSerial, "Certificate.Serial");
    command.add_option("--cert-subject", d.certSubject, "Certificate.Subject");
    command.add_option("--package-name", d.packageName, "Package.Name");
    command.add_option("--market-category", d.marketCategory, "MarketCategory");
    command.add_option("--signature-flags", d.signatureFlags, "Signature.Flags (number, 0x1)")
        ->transform(NumberText());
    command.add_option("--rep-status", d.repStatus, "File.RepStatus (number)")
        ->transform(NumberText());
    command.add_option("--file-format", d.fileFormat, "File.Format (number)")
        ->transform(NumberText());
    command.add_option("--md5", d.md5, "File.Md5Hash");
    command.add_option("--sha256", d.sha256, "File.Sha256Hash");
    command.add_option("--domain", d.domain, "Domain (number)")->transform(NumberText());
    command.add_option("--category-id", d.categoryIds,
                       "A category the file belongs to (repeatable, in order)");
    command.add_flag("--file-flag", d.fileFlag, "Set the file flag");
    command.add_option("--file", d.file, "Start from the description of this file on disk");
}

// Facts are bytes from the disk: a name that is not UTF-8 is matched with U+FFFD for
// its undecodable bytes.
fc::FileInfo5 DescribeFacts(const fc::host::FileFacts& facts) {
    fc::FileInfo5 info;
    info.fileName = Utf16Lossy(facts.name);
    info.filePath = Utf16Lossy(facts.path);
    info.hash = Utf16Lossy(facts.md5);
    // The MD5 fills both hash members, so a test on either one sees it. A later --md5 or --hash
    // replaces just its own member.
    info.md5Hash = info.hash;
    info.sha256Hash = Utf16Lossy(facts.sha256);
    info.fileFormat = static_cast<std::uint32_t>(facts.format);
    info.packageName = Utf16Lossy(facts.packageName);
    info.productName = Utf16Lossy(facts.productName);
    // Without a version text the member keeps its default, and no empty text is parsed.
    if (!facts.productVersion.empty())
        info.productVersion = fc::ParseVersion(facts.productVersion);
    info.signatureFlags = facts.signatureFlags;
    return info;
}

fc::FileInfo5 BuildDescription(const DescriptionOptions& options,
                               const fc::host::FileFacts* fileFacts) {
    // The base must be in place before the setters run, since they overwrite it: facts with the
    // name a.exe plus --name b.exe yield b.exe. options.file is not read here; the caller obtains
    // the facts and passes them in.
    fc::FileInfo5 info = fileFacts ? DescribeFacts(*fileFacts) : fc::FileInfo5{};
    SetText(info.vendorName, options.vendor);
    SetText(info.productName, options.product);
    SetText(info.fileName, options.name);
    SetText(info.filePath, options.path);
    SetVersion(info.fileVersion, options.fileVersion, "file-version");
    SetVersion(info.productVersion, options.productVersion, "product-version");
    SetVersion(info.osVersion, options.osVersion, "os-version");
    SetText(info.hash, options.hash);
    SetText(info.certificateThumbprint, options.certThumbprint);
    SetText(info.certificatePublicKey, options.certPublicKey);
    SetText(info.certificateIssuer, options.certIssuer);
    SetText(info.certificateSerial, options.certSerial);
    SetText(info.certificateSubject, options.certSubject);
    SetText(info.packageName, options.packageName);
    SetText(info.marketCategory, options.marketCategory);
    SetText(info.md5Hash, options.md5);
    SetText(info.sha256Hash, options.sha256);
    SetNumber(info.signatureFlags, options.signatureFlags);
    SetNumber(info.repStatus, options.repStatus);
    SetNumber(info.fileFormat, options.fileFormat);
    SetNumber(info.domain, options.domain);
    // False leaves the member as the base has it, so the option can turn the flag on but not off.
    if (options.fileFlag)
        info.fileFlag = 1;
    // Order and duplicates are kept. One malformed id throws, and the whole description is lost
    // with it.
    for (const std::string& text : options.categoryIds) {
        const auto id = fc::TryParseCategoryId(text);
        if (!id)
            throw std::invalid_argument("not a category id: \"" + text +
                                        "\" (expected 36 characters, 8-4-4-4-12 hexadecimal "
                                        "digits, like 0b518ee5-6a21-5afd-9b90-b63ffea36958)");
        info.categoryIds.push_back(*id);
    }
    return info;
}

}  // namespace fcat
