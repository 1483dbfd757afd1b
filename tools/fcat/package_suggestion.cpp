/*
 * Derives a category package from an inventory of files and writes it as two XML files.
 * SuggestPackage goes through the files and, for each form switched on, lets Builder create a
 * category on first use and add the file to it. Hash categories wait until all hashes are known,
 * and nested prefixes until all prefixes are. Categories are referred to by their position in the
 * package's list throughout, so that list may only grow at its end. WritePackage then stores the
 * result, with the flag aliases that the criteria use.
 */
#include "fcat/package_suggestion.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>

#include "fc/category_id_text.h"
#include "fcat/failure.h"
#include "fcat/text.h"
#include "host/fileinfo/file_info_provider.h"

namespace fcat {

namespace {

namespace flags = fc::host::signature_flags;

// Intact needs all three bits, so callers compare the masked value with the whole mask instead of
// testing for non-zero.
constexpr std::uint32_t kIntact =
    flags::PackageOwned | flags::ChecksumRecorded | flags::ChecksumMatches;

bool IsExecutable(std::uint32_t format) {
    return format >= 1 && format <= 5;  // ELF executables and objects, scripts, PE, Mach-O
}

// Escapes text for an attribute value in either kind of quotes. It works byte by byte, and the
// bytes of multi-byte UTF-8 characters pass through unchanged.
std::string Xml(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            // Attribute values are normalised: these would come back as blanks.
            case '\t':
                escaped += "&#9;";
                break;
            case '\n':
                escaped += "&#10;";
                break;
            case '\r':
                escaped += "&#13;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// 16 bytes from two FNV-1a hashes of the key, marked as a version-8 (custom) UUID.
fc::CategoryId StableId(const std::string& key) {
    // The id depends on nothing but the key, so a later run that finds the same form and key gives
    // the category the same id.
    fc::CategoryId id;
    for (int half = 0; half < 2; ++half) {
        // Each half hashes the whole key from a different starting value, which makes the two
        // halves differ.
        std::uint64_t h = half == 0 ? 0xcbf29ce484222325ull : 0x84222325cbf29ce4ull;
        for (const char c : key)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        for (int i = 0; i < 8; ++i)
            id.bytes[half * 8 + i] = static_cast<std::uint8_t>(h >> (56 - 8 * i));
    }
    // The upper four bits of byte 6 hold the UUID version, so 0xAB becomes 0x8B. The upper two
    // bits of byte 8 hold the variant, so 0xFF becomes 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x80);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

// One test on the signature flags. The alias must be among those WritePackage puts into index.xml.
std::string Flags(const char* test, const char* alias) {
    return std::string("<") + test + " field=\"Signature.Flags\" value=\"" + alias + "\"/>";
}

// The directory prefix of a path, at most `depth` components, with a trailing slash.
std::string Prefix(const std::string& path, std::size_t depth) {
    // Everything after the last slash is the file's own name and never becomes part of the prefix.
    // A relative or empty path has no prefix.
    const std::size_t last = path.rfind('/');
    if (path.empty() || path.front() != '/' || last == std::string::npos)
        return {};
    std::size_t end = 0;
    // For "/usr/lib/gcc/x.so" and depth 2, `end` moves from 0 to 4 to 8, which gives "/usr/lib/".
    // A file directly in the root, or a depth of 0, gives "/".
    for (std::size_t components = 0; components < depth; ++components) {
        const std::size_t next = path.find('/', end + 1);
        if (next == std::string::npos || next > last)
            break;
        end = next;
    }
    return path.substr(0, end + 1);
}

// XML 1.0 has no form, not even a character reference, for most control characters: a
// prefix with one gets no category (its files keep their other forms).
bool FitsXml(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative where char is signed and
        // would count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    });
}

// Collects categories and memberships. The index maps "form/key" to a position in the category
// list, and `members` holds, for each inventory file, the set of positions it belongs to.
class Builder {
public:
    explicit Builder(std::size_t files)
        : m_package{{}, std::vector<std::set<std::size_t>>(files)} {}

    // The category for (form, key), made on first use; `file` joins it.
    void Add(std::size_t file, const std::string& form, const std::string& key,
             const std::function<SuggestedCategory()>& make) {
        // The size before the push is the position the new category will get. For a key already
        // known, try_emplace changes nothing and returns the existing position.
        auto [it, added] = m_index.try_emplace(form + "/" + key, m_package.categories.size());
        if (added) {
            // `make` runs only for a new key, so the texts are built once per category. The id and
            // the form are set here and not by the callers.
            SuggestedCategory category = make();
            category.id = StableId(form + "/" + key);
            category.form = form;
            m_package.categories.push_back(std::move(category));
        }
        // Counts calls, not distinct files. The count is right as long as a file is added to the
        // same category only once, as SuggestPackage does.
        ++m_package.categories[it->second].files;
        m_package.members[file].insert(it->second);
    }
    SuggestedCategory& Category(const std::string& form, const std::string& key) {
        return m_package.categories[m_index.at(form + "/" + key)];
    }
    bool Has(const std::string& form, const std::string& key) const {
        return m_index.contains(form + "/" + key);
    }
    // Moves the package out, so the builder must not be used afterwards.
    SuggestedPackage Take() { return std::move(m_package); }

private:
    SuggestedPackage m_package;
    std::map<std::string, std::size_t> m_index;
};

// Fills the fields that a form decides. Builder::Add supplies the rest.
SuggestedCategory Made(std::string name, std::string description, std::int32_t weight,
                       std::string criteria) {
    SuggestedCategory category;
    category.name = std::move(name);
    category.description = std::move(description);
    category.weight = weight;
    category.criteria = std::move(criteria);
    return category;
}

// Puts the file into exactly one of four categories. The order of the tests matters: a checksum is
// looked at only for an owned file, and a match only when a checksum was recorded. The criteria of
// each category repeat the conditions of its branch, so the two must be changed together.
void AddOwnership(Builder& builder, std::size_t i, std::uint32_t signatureFlags) {
    const bool owned = signatureFlags & flags::PackageOwned;
    const bool recorded = signatureFlags & flags::ChecksumRecorded;
    const bool matches = signatureFlags & flags::ChecksumMatches;
    if (!owned) {
        builder.Add(i, "ownership", "unowned", [] {
            return Made("Not owned by a package", "Files that no installed package lists", 10,
                        Flags("FlagNotSet", "PackageOwned"));
        });
    } else if (!recorded) {
        builder.Add(i, "ownership", "no-checksum", [] {
            return Made("Owned without checksum",
                        "Files of an installed package that recorded no checksum for them", 15,
                        "<AndN>" + Flags("FlagSet", "PackageOwned") +
                            Flags("FlagNotSet", "ChecksumRecorded") + "</AndN>");
        });
    } else if (matches) {
        builder.Add(i, "ownership", "intact", [] {
            return Made("Owned and intact",
                        "Files of an installed package whose content has the recorded checksum", 20,
                        Flags("FlagSet", "OwnedAndIntact"));
        });
    } else {
        builder.Add(i, "ownership", "modified", [] {
            return Made("Owned and modified",
                        "Files of an installed package whose content differs from the recorded "
                        "checksum",
                        30,
                        "<AndN>" + Flags("FlagSet", "OwnedWithChecksum") +
                            Flags("FlagNotSet", "ChecksumMatches") + "</AndN>");
        });
    }
}

// A path under a/b/c/ is also under a/b/ when both are prefixes: it belongs to both.
void AddNestedPrefixes(SuggestedPackage& package, const std::vector<InventoryFile>& files) {
    // Add gave each file only its own longest prefix. With depth 3, "/usr/lib/gcc/x" joined
    // "/usr/lib/gcc/" and "/usr/lib/y" joined "/usr/lib/", so the first file is added to
    // "/usr/lib/" here. This has to run once all prefix categories exist.
    for (std::size_t c = 0; c < package.categories.size(); ++c) {
        SuggestedCategory& category = package.categories[c];
        if (category.form != "prefixes")
            continue;
        // The prefix is read back from the category's name, so this text must stay the same as the
        // one SuggestPackage puts in front of it.
        const std::string prefix = category.name.substr(std::string("Files under ").size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Files already in the category are skipped, or they would be counted twice.
            if (!files[i].error.empty() || package.members[i].contains(c))
                continue;
            // The prefix ends in a slash, so "/usr/lib/" does not take in "/usr/lib64/x".
            if (Utf8(files[i].description.filePath).starts_with(prefix)) {
                package.members[i].insert(c);
                ++category.files;
            }
        }
    }
}

}  // namespace

SuggestedPackage SuggestPackage(const std::vector<InventoryFile>& files,
                                const SuggestionForms& forms) {
    Builder builder(files.size());
    // Gathered during the loop and used after it, because the one hash category lists all hashes
    // in its criteria.
    std::vector<std::string> unownedHashes;
    std::vector<std::size_t> unownedExecutables;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file with an error joins no category, but its place in `members` stays, so positions
        // still agree with `files`.
        if (!files[i].error.empty())
            continue;
        const fc::FileInfo5& d = files[i].description;
        if (forms.ownership)
            AddOwnership(builder, i, d.signatureFlags);
        const std::string packageName = Utf8(d.packageName);
        if (forms.packages && (d.signatureFlags & kIntact) == kIntact && !packageName.empty()) {
            // The lambdas capture by reference, which is enough because Add calls them before it
            // returns.
            builder.Add(i, "packages", packageName, [&] {
                return Made("Package " + packageName,
                            "Intact files of the Debian package " + packageName, 25,
                            "<AndN><Equal field=\"Package.Name\" value=\"" + Xml(packageName) +
                                "\"/>" + Flags("FlagSet", "OwnedAndIntact") + "</AndN>");
            });
        }
        const std::string sha256 = Utf8(d.sha256Hash);
        if (forms.hashes && !(d.signatureFlags & flags::PackageOwned) &&
            IsExecutable(d.fileFormat) && !sha256.empty()) {
            unownedHashes.push_back(sha256);
            unownedExecutables.push_back(i);
        }
        const std::string prefix = Prefix(Utf8(d.filePath), forms.prefixDepth);
        // Checked before the category is made, since the prefix goes into its name, description
        // and criteria.
        if (forms.prefixes && !prefix.empty() && FitsXml(prefix)) {
            builder.Add(i, "prefixes", prefix, [&] {
                return Made("Files under " + prefix, "Files whose path begins with " + prefix, 5,
                            "<BeginsWith field=\"File.Path\" value=\"" + Xml(prefix) + "\"/>");
            });
        }
    }
    if (!unownedHashes.empty()) {
        // Sorting makes the list independent of the order of the inventory, and std::unique needs
        // equal hashes side by side.
        std::sort(unownedHashes.begin(), unownedHashes.end());
        unownedHashes.erase(std::unique(unownedHashes.begin(), unownedHashes.end()),
                            unownedHashes.end());
        std::string list;
        for (const auto& hash : unownedHashes)
            list += (list.empty() ? "" : ",") + hash;
        // Goes by file, not by hash: two copies of one program give one entry in the list but two
        // members.
        for (const std::size_t i : unownedExecutables) {
            builder.Add(i, "hashes", "unowned-executables", [&] {
                return Made("Known unowned executables",
                            "Executables that no package owns, by their exact SHA-256", 40,
                            "<AndN>" + Flags("FlagNotSet", "PackageOwned") +
                                "<In field=\"File.Sha256Hash\" value=\"" + list + "\"/></AndN>");
            });
        }
    }
    SuggestedPackage package = builder.Take();
    // Works on the finished list, after the builder has given it up.
    AddNestedPrefixes(package, files);
    return package;
}

// Creates the directory if needed and replaces both files if they exist. Throws Failure when a
// stream reports an error.
void WritePackage(const SuggestedPackage& package, const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // UTC, to agree with the Z at the end of the format. The result has 20 characters plus the
    // terminator, which fits the buffer.
    gmtime_r(&now, &utc);
    char released[32];
    std::strftime(released, sizeof released, "%Y-%m-%dT%H:%M:%SZ", &utc);
    {
        // The block ends this stream's life, so index.xml is closed before the second file is
        // opened.
        std::ofstream index(directory / "index.xml");
        index << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              << "<!-- Suggested by fcat suggest from the files that were there. -->\n"
              << "<CategoryPackage>\n"
              << "  <Description PackageVersion=\"" << released << "\"/>\n"
              << "  <Alias Name=\"PackageOwned\" Value=\"0x1\"/>\n"
              << "  <Alias Name=\"ChecksumRecorded\" Value=\"0x2\"/>\n"
              << "  <Alias Name=\"ChecksumMatches\" Value=\"0x4\"/>\n"
              << "  <Alias Name=\"OwnedWithChecksum\" Value=\"0x3\"/>\n"
              << "  <Alias Name=\"OwnedAndIntact\" Value=\"0x7\"/>\n"
              << "  <Link file=\"suggested.xml\"/>\n"
              << "</CategoryPackage>\n";
        if (!index)
            throw Failure("cannot write " + (directory / "index.xml").string());
    }
    std::ofstream categories(directory / "suggested.xml");
    categories << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Categories>\n";
    for (const auto& category : package.categories) {
        // The form is one of a few fixed words. A key would not do here, as a path may hold two
        // hyphens in a row, which XML forbids inside a comment.
        categories << "  <!-- " << category.form << ": " << category.files << " files -->\n"
                   << "  <Category id=\"" << fc::FormatCategoryId(category.id) << "\" name=\""
                   << Xml(category.name) << "\"\n            description=\""
                   << Xml(category.description) << "\">\n"
                   << "    <Criteria weight=\"" << category.weight << "\">" << category.criteria
                   << "</Criteria>\n  </Category>\n";
    }
    categories << "</Categories>\n";
    if (!categories)
        throw Failure("cannot write " + (directory / "suggested.xml").string());
}

}  // namespace fcat
