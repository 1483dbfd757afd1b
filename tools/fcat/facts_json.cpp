/*
 * Turns the facts of a file into a JSON object whose keys DescriptionOptions::FromJson accepts.
 */
#include "fcat/facts_json.h"

#include "fcat/file_names.h"

namespace fcat {

nlohmann::json FactsJson(const fc::host::FileFacts& facts) {
    nlohmann::json object = nlohmann::json::object();
    const auto text = [&](const char* key, const std::string& value) {
        if (!value.empty())
            object[key] = Utf8Lossy(value);
    };
    text("name", facts.name);
    text("path", facts.path);
    text("md5", facts.md5);
    // DescribeFacts fills both hash members from the MD5, so both keys are written for the
    // description read back to be equal.
    text("hash", facts.md5);
    text("sha256", facts.sha256);
    text("package-name", facts.packageName);
    text("product", facts.productName);
    text("product-version", facts.productVersion);
    object["signature-flags"] = facts.signatureFlags;
    object["file-format"] = static_cast<std::uint32_t>(facts.format);
    return object;
}

}  // namespace fcat
