#pragma once
// Localized category names and the list of version locales.
//
// Both classes are created through oqaCreateObject with a settings record (required;
// 0x80000101 without one) and, optionally, a data storage in
// CreationParameters::dataStorage from which every file is then read (borrowed for the
// creation; CategoryLocalizator keeps its own reference):
// - VersionLocales asks it for the settings' path as a name inside the storage;
// - CategoryLocalizator still finds a locale's file in the file system, and then asks the
//   storage for that file's full path ("<root>/<locale>/<file>") as the name.
// Without one, files are read through the host's data storage factory, one storage per
// file's directory.
//
// Threads: a category localizator is used by one caller at a time; the version locales
// are read once at creation and may then be asked from any thread.

#include <span>
#include <string>

#include "fc/category.h"
#include "oqa/object.h"
#include "oqa/result.h"

namespace fc {

// Settings of CategoryLocalizator (CreationParameters::settings). Copied at creation.
struct CategoryLocalizatorSettings {
    // Directory holding one subdirectory per locale, named in lower case ("en-us").
    std::u16string localizationRoot;
    // File name tried first in a locale's directory, before "localization.xms" and
    // "localization.xml"; may be empty.
    std::u16string localizationFileName;
};

// Settings of VersionLocales (CreationParameters::settings). Copied at creation.
struct VersionLocalesSettings {
    // Path of the version locales file (".xml" or packed ".xms").
    std::u16string versionLocalesPath;
};

// Category names in other languages, read per locale from
// <root>/<lowercased locale>/<file> and cached per locale for the object's lifetime.
// Not thread-safe: one caller at a time.
struct ICategoryLocalizator : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x6163EBA7;
    // The localized name and description of a category. Returns 0 with both outputs set;
    // 1 ("False") when the locale's file has no entry for the id, outputs unchanged;
    // 0x8000004C when the locale has no localization file; 0x80000040 when the file names
    // another locale; 0x80000046 for a null output or a locale that is empty, "." or "..",
    // or contains a path separator or NUL. Other failures are those of reading the file.
    // On failure the outputs are unchanged.
    virtual oqa::result_t Localize(const std::string& locale, const CategoryId& id,
                                   std::u16string* name,
                                   std::u16string* description) noexcept = 0;  // slot 3

protected:
    ~ICategoryLocalizator() = default;
};

// The locales for which localizations exist, read once at creation.
struct IVersionLocales : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x9A40F536;
    // The locale names in file order (an entry without a name is empty). Returns 0, or
    // 0x80000046 for a null output. The range stays valid as long as the object lives.
    virtual oqa::result_t GetVersionLocales(
        std::span<const std::u16string>* locales) noexcept = 0;  // slot 3

protected:
    ~IVersionLocales() = default;
};

}  // namespace fc
