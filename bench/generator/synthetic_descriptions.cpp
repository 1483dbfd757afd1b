/*
 * Builds the file descriptions that packages are matched against. The hit description takes its
 * tested properties from the header's constants, which the generator's passing values are chosen
 * to fit; the miss descriptions use texts outside the generator's pools. The variant reaches only
 * Md5Of.
 */
#include "generator/synthetic_descriptions.h"

#include <string>

#include "framework/text.h"

namespace fc::bench {
namespace {

VersionValue Version(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    VersionValue version;
    version.components = {a, b, c, d};
    const std::string text = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) +
                             "." + std::to_string(d);
    // Widening char by char is correct because the text holds only ASCII digits and dots.
    version.text = std::u16string(text.begin(), text.end());
    return version;
}

// 32 hexadecimal digits, different for every variant.
std::u16string Md5Of(std::uint32_t variant) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text(32, u'0');
    // The multiplier is odd, so different variants give different 64-bit products.
    std::uint64_t value = 0x9e3779b97f4a7c15ull * (variant + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = kDigits[value & 0xF];
        // Rotates by one digit, lowest first. After 16 steps the value is back at its start, so
        // the second half repeats the first.
        value = (value >> 4) | (value << 60);
    }
    return text;
}

}  // namespace

FileInfo5 HitDescription(std::uint32_t variant) {
    FileInfo5 file;
    file.vendorName = oqa::Utf8ToUtf16OrThrow(kHitVendor);
    file.productName = oqa::Utf8ToUtf16OrThrow(kHitProduct);
    file.fileName = oqa::Utf8ToUtf16OrThrow(kHitFileName);
    file.filePath = oqa::Utf8ToUtf16OrThrow(kHitFilePath);
    file.fileVersion =
        Version(kHitFileVersion[0], kHitFileVersion[1], kHitFileVersion[2], kHitFileVersion[3]);
    file.productVersion = Version(2, 5, 0, 0);
    file.sha256Hash = oqa::Utf8ToUtf16OrThrow(kHitSha256);
    file.signatureFlags = kHitSignatureFlags;
    file.fileFormat = kHitFileFormat;
    file.packageName = oqa::Utf8ToUtf16OrThrow(kHitPackage);
    file.hash = Md5Of(variant);
    return file;
}

FileInfo5 MissDescription(std::uint32_t variant) {
    FileInfo5 file;
    file.vendorName = u"Nobody";
    file.productName = u"Nothing";
    file.fileName = u"none.dat";
    file.filePath = u"/srv/none/data/none.dat";
    file.sha256Hash = u"0000000000000000000000000000000000000000000000000000000000000000";
    // No flag bit is set, and format 0 is FormatOther, which no generated format list contains.
    file.signatureFlags = 0;
    file.fileFormat = 0;
    file.packageName = u"none-package";
    file.hash = Md5Of(variant);
    return file;
}

FileInfo5 NonAsciiMissDescription(std::uint32_t variant) {
    FileInfo5 file = MissDescription(variant);
    // Only the texts are replaced. The .dat ending and a path outside /opt and /usr/lib keep the
    // suffix and prefix tests failing.
    file.vendorName = u"Müller & Söhne GmbH";
    file.productName = u"Übersicht Дневник";
    file.fileName = u"Überprüfung-ΣΥΣΤΗΜΑ.dat";
    file.filePath = u"/home/Jürgen/Документы/Überprüfung-ΣΥΣΤΗΜΑ.dat";
    return file;
}

}  // namespace fc::bench
