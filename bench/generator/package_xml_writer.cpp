/*
 * Turns a synthetic package into XML files. WritePackageXml prepares the directory, then builds
 * the text of one category file at a time with AppendCategory, which calls AppendRule, which calls
 * AppendTest, all appending to one string. Each finished file adds a link to the index text, so
 * the index can be written only after the last category file. WriteFile returns the byte counts
 * that add up to totalBytes.
 */
#include "generator/package_xml_writer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fc::bench {
namespace {

// Walks the input once, so the ampersand of an entity just written is not escaped again.
// Apostrophes stay as they are because attribute values here are delimited by double quotes.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

void AppendTest(std::string& out, const SyntheticTest& test, const char* indent) {
    out += indent;
    out += '<';
    out += OperationName(test.operation);
    out += " field=\"";
    out += FieldName(test.field);
    out += "\" value=\"";
    // An In test lists several values in one attribute, such as "FormatPe, FormatMachO". The
    // generated values hold no comma, so the list stays unambiguous.
    for (std::size_t i = 0; i < test.values.size(); ++i) {
        if (i > 0)
            out += ", ";
        AppendEscaped(out, test.values[i]);
    }
    out += "\"/>\n";
}

void AppendRule(std::string& out, const SyntheticRule& rule) {
    out += "    <Criteria weight=\"" + std::to_string(rule.weight) + "\">\n";
    const char* group = rule.binaryAnd ? "And" : "AndN";
    out += "      <";
    out += group;
    out += ">\n";
    for (const SyntheticTest& test : rule.tests)
        AppendTest(out, test, "        ");
    out += "      </";
    out += group;
    out += ">\n    </Criteria>\n";
}

void AppendCategory(std::string& out, const SyntheticCategory& category,
                    const SyntheticPackage& package) {
    // Id and name go in unescaped: they consist of hexadecimal digits, dashes, letters, digits and
    // a space.
    out += "  <Category id=\"" + category.id + "\" name=\"" + category.name +
           "\" description=\"Generated category " + std::to_string(category.index) + "\">\n";
    // Children are indexes into the whole package, which is why the package is passed along; each
    // must be below its category count.
    for (const std::uint32_t child : category.children)
        out += "    <ChildCategory id=\"" + package.categories[child].id + "\"/>\n";
    for (const SyntheticRule& rule : category.rules)
        AppendRule(out, rule);
    out += "  </Category>\n";
}

std::uintmax_t WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open or write leaves the stream in a failed state, so this one check after flushing
    // covers both.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
    return text.size();
}

std::string CategoryFileName(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "categories-%04zu.xml", number);
    return name;
}

}  // namespace

WrittenPackage WritePackageXml(const SyntheticPackage& package,
                               const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    // Category files left by an earlier run would be counted and parsed with this package.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Must accept what CategoryFileName produces, or stale files would survive.
        const std::string name = entry.path().filename().string();
        if (name.starts_with("categories-") && entry.path().extension() == ".xml")
            std::filesystem::remove(entry.path());
    }
    WrittenPackage written;
    written.indexFile = directory / kIndexFileName;
    written.files.push_back(written.indexFile);

    std::string index =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CategoryPackage>\n"
        "  <Description PackageVersion=\"2026-01-01T00:00:00.0000000Z\"/>\n";
    // The rules write flags and formats by alias name, so the index has to define them.
    for (const SyntheticAlias& alias : Aliases()) {
        index += "  <Alias Name=\"" + std::string(alias.name) + "\" Value=\"" +
                 std::to_string(alias.value) + "\"/>\n";
    }

    const std::size_t count = package.categories.size();
    // With 4500 categories, first takes 0, 2000 and 4000, giving files of 2000, 2000 and 500
    // categories.
    for (std::size_t first = 0, number = 1; first < count; first += kCategoriesPerFile, ++number) {
        const std::string name = CategoryFileName(number);
        index += "  <Link file=\"" + name + "\"/>\n";
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Categories>\n";
        for (std::size_t i = first; i < count && i < first + kCategoriesPerFile; ++i)
            AppendCategory(text, package.categories[i], package);
        text += "</Categories>\n";
        written.files.push_back(directory / name);
        written.totalBytes += WriteFile(written.files.back(), text);
    }
    index += "</CategoryPackage>\n";
    written.totalBytes += WriteFile(written.indexFile, index);
    return written;
}

}  // namespace fc::bench
