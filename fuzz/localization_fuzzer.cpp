// The localization readers on arbitrary files: with a first input byte 'V' the rest is a
// version locales file, else it is a locale's localization file, looked up for a category
// id the file names (the first 36 characters after the first `id="`) and for a fixed one.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fc/category_id_text.h"
#include "fuzz_support.h"
#include "package/category_localizator.h"
#include "package/version_locales.h"

namespace {

fc::CategoryId IdNamedIn(std::string_view file) {
    const std::size_t at = file.find("id=\"");
    if (at == std::string_view::npos || file.size() < at + 4 + 36)
        return {};
    return fc::TryParseCategoryId(file.substr(at + 4, 36)).value_or(fc::CategoryId{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fc::testing::TestHost& host = fuzz::SharedHost();
    static const std::filesystem::path localeDirectory = [] {
        std::filesystem::create_directories(fuzz::ScratchRoot() / "de-de");
        return fuzz::ScratchRoot() / "de-de";
    }();
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> content(data + 1, size - 1);

    if (data[0] == 'V') {
        const std::filesystem::path path = fuzz::WriteScratchFile("version_locales.xml", content);
        try {
            fc::VersionLocalesSettings settings{fuzz::WidePath(path)};
            const oqa::Ptr<fc::storage::VersionLocales> locales =
                oqa::MakeObject<fc::storage::VersionLocales>(host.Locator(), settings, nullptr);
            std::span<const std::u16string> names;
            locales->GetVersionLocales(&names);
        } catch (const std::exception&) {
        }
        return 0;
    }

    fuzz::WriteScratchFile("de-de/localization.xml", content);
    const std::string_view file(reinterpret_cast<const char*>(content.data()), content.size());
    fc::CategoryLocalizatorSettings settings{fuzz::WidePath(fuzz::ScratchRoot()), u""};
    const oqa::Ptr<fc::storage::CategoryLocalizator> localizator =
        oqa::MakeObject<fc::storage::CategoryLocalizator>(host.Locator(), settings, nullptr);
    std::u16string name;
    std::u16string description;
    localizator->Localize("de-DE", IdNamedIn(file), &name, &description);
    localizator->Localize("DE-de", fc::CategoryId{}, &name, &description);
    return 0;
}
