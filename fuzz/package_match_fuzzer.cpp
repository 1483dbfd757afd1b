// A category file, compiled by the categorizer, matching a file described by the input:
// the input is the category file, optionally followed by a NUL byte and a text that becomes
// every text field of the file's description (its first bytes also give the numbers). So
// the fuzzer controls both the rules (patterns, lists, versions, nesting) and the values
// they are matched against.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/categorizer/file_categorizer.h"
#include "fc/file_categorizer.h"
#include "fuzz_support.h"
#include "oqa/enumerator.h"

namespace {

std::uint32_t NumberAt(std::string_view text, std::size_t at) {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4 && at + i < text.size(); ++i)
        number |= std::uint32_t{static_cast<std::uint8_t>(text[at + i])} << (8 * i);
    return number;
}

fc::FileInfo5 Describe(std::string_view text) {
    // Bytes taken as code units one by one: every value, valid UTF-16 or not.
    const std::u16string wide(text.begin(), text.end());
    fc::FileInfo5 file;
    for (std::u16string* field :
         {&file.vendorName, &file.productName, &file.fileName, &file.hash, &file.filePath,
          &file.certificateThumbprint, &file.certificatePublicKey, &file.certificateIssuer,
          &file.certificateSerial, &file.packageName, &file.marketCategory,
          &file.certificateSubject, &file.md5Hash, &file.sha256Hash})
        *field = wide;
    for (fc::VersionValue* version : {&file.fileVersion, &file.productVersion, &file.osVersion}) {
        for (std::size_t i = 0; i < 4; ++i)
            version->components[i] = NumberAt(text, 4 * i) % 70000;
        version->text = wide;
    }
    file.fileFlag = text.empty() ? 0 : static_cast<std::uint8_t>(text[0] & 1);
    file.signatureFlags = NumberAt(text, 0);
    file.repStatus = NumberAt(text, 1) & 0xFF;
    file.fileFormat = NumberAt(text, 2) % 8;
    file.domain = NumberAt(text, 3);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fc::testing::TestHost& host = fuzz::SharedHost();
    static const oqa::Ptr<fc::IStorageFactory> factory = fuzz::CreateStorageFactory();

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t separator = input.find('\0');
    const std::string_view categoriesFile = input.substr(0, separator);
    const std::string_view text =
        separator == std::string_view::npos ? std::string_view() : input.substr(separator + 1);

    fuzz::WriteScratchFile("match.xml", {data, categoriesFile.size()});
    const oqa::Ptr<oqa::IEnumerator> categories = fuzz::ReadCategoryFile(*factory, u"match.xml");
    if (!categories)
        return 0;

    const std::filesystem::path cache = fuzz::ScratchRoot() / "match.cache";
    std::error_code error;
    std::filesystem::remove(cache, error);
    const fc::FileCategorizerSettings settings{fuzz::WidePath(cache), 0};
    const oqa::Ptr<fc::IFileCategorizer5> categorizer =
        fc::MakeFileCategorizer(host.Locator(), settings);
    if (categorizer->SetCategories(categories.Get()) != oqa::sOk)
        return 0;

    fc::FileInfo5 file = Describe(text);
    oqa::Ptr<oqa::IEnumerator> matched;
    if (categorizer->MatchCategories(file, matched.Ref()) == oqa::sOk) {
        // The matched categories become the file's known categories for a second match.
        while (matched->MoveNext() == oqa::sOk) {
            oqa::Ptr<oqa::IObject> element;
            matched->GetCurrent(element.Ref());
            const oqa::Ptr<fc::ICategory> category = oqa::TryQuery<fc::ICategory>(element.Get());
            fc::CategoryId id;
            if (category && category->GetId(&id) == oqa::sOk)
                file.categoryIds.push_back(id);
        }
    }
    oqa::Ptr<fc::ICategory> best;
    categorizer->MatchBestCategory(file, best.Ref());
    return 0;
}
