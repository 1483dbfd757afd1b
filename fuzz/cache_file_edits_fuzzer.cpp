// The cache file reader on small edits of a valid cache file: the input chooses a base
// file (compiled from a few categories that use every kind of expression a package can
// hold, or from one category larger than a mapping window), how the file is sealed (see
// Seal), an optional cut and a list of (offset, byte) edits, so most inputs keep the
// file's structure and reach deep into the records.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/cache_file.h"
#include "engine/cache/cache_integrity.h"
#include "fuzz_support.h"
#include "oqa/enumerator.h"

namespace {

// A package of two category files covering the expression kinds a package can hold, compiled once.
constexpr char kCategories[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Categories>
  <Category id="10000000-0000-0000-0000-000000000001" name="Tools" description="Everyday tools">
    <ChildCategory id="10000000-0000-0000-0000-000000000002"/>
    <Criteria weight="-5">
      <Not><Greater field="File.Version" value="2"/></Not>
    </Criteria>
  </Category>
  <Category id="10000000-0000-0000-0000-000000000002" name="Editors">
    <Criteria weight="10">
      <OrN>
        <Equal field="File.Name" value="vim"/>
        <Like field="File.Path" value="/usr/*/nano?"/>
        <In field="Package.Name" value="emacs, joe"/>
        <NotIn field="Vendor.Name" value="a,b" delimiter=","/>
        <AndN>
          <BeginsWith field="Certificate.Subject" value="CN="/>
          <EndsWith field="Vendor.Name" value="00"/>
          <Contains field="Certificate.Issuer" value="Root"/>
          <FlagSetAny field="Signature.Flags" value="12"/>
        </AndN>
      </OrN>
    </Criteria>
    <Criteria weight="7">
      <And>
        <GreaterOrEqual field="Product.Version" value="1.2.3.4"/>
        <Or>
          <Equal field="File.RepStatus" value="7"/>
          <In field="File.Format" value="1, 2"/>
        </Or>
      </And>
    </Criteria>
    <Criteria weight="3"><Equal field="File.Md5Hash" value="d41d8cd98f00b204e9800998ecf8427e"/></Criteria>
  </Category>
</Categories>
)";

// A category file whose cache file is larger than one mapping window, so that records
// cross window boundaries: a few long values fill most of the first window cheaply, then
// small rules run across its end.
std::string LargeCategories() {
    std::string xml =
        "<Categories><Category id=\"20000000-0000-0000-0000-000000000001\" name=\"L\">";
    for (int rule = 0; rule < 4; ++rule) {
        xml +=
            "<Criteria weight=\"" + std::to_string(rule) + "\"><Like field=\"File.Path\" value=\"";
        xml += std::string(64000, static_cast<char>('a' + rule)) + "*\"/></Criteria>";
    }
    for (int rule = 0; rule < 100; ++rule) {
        const std::string n = std::to_string(rule);
        xml += "<Criteria weight=\"" + n + "\"><OrN><In field=\"File.Name\" value=\"" + n + "-a," +
               n + "-b\"/><Like field=\"File.Path\" value=\"/opt/*/" + n +
               "?\"/><Not><Greater field=\"File.Version\" value=\"" + n +
               "\"/></Not></OrN></Criteria>";
    }
    return xml + "</Category></Categories>";
}

// The data of the cache file compiled from the category file `xml`: the bytes its
// integrity trailer covers, without the padding and the trailer.
std::vector<std::uint8_t> CompileBase(fc::testing::TestHost& host, std::string_view xml) {
    host.WriteFile("base.xml", xml);
    const oqa::Ptr<oqa::IEnumerator> categories =
        fuzz::ReadCategoryFile(*fuzz::CreateStorageFactory(), u"base.xml");
    if (!categories)
        std::abort();
    const std::filesystem::path path = fuzz::ScratchRoot() / "base.cache";
    std::error_code error;
    std::filesystem::remove(path, error);
    fc::WriteCacheFile(fuzz::WidePath(path), categories.Get(), host.Tracer());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto trailer =
        fc::detail::DecodeCacheTrailer(std::span<const std::uint8_t, fc::detail::kCacheTrailerSize>(
            bytes.end() - fc::detail::kCacheTrailerSize, fc::detail::kCacheTrailerSize));
    if (!trailer)
        std::abort();
    bytes.resize(trailer->length);
    return bytes;
}

// How the edited data is closed: as a file of another writer (no trailer), with a trailer
// that matches the edited data (so the decoder sees every edit), or with the base's own
// trailer (the integrity check sees the edits).
enum class Seal { None, Edited, Base };

void AppendTrailer(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> covered) {
    const auto trailer = fc::detail::EncodeCacheTrailer(
        {static_cast<std::uint32_t>(covered.size()), fc::detail::CacheChecksum(covered)});
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fc::testing::TestHost& host = fuzz::SharedHost();
    static const std::vector<std::uint8_t> small = CompileBase(host, kCategories);
    static const std::vector<std::uint8_t> large = CompileBase(host, LargeCategories());

    FuzzedDataProvider input(data, size);
    // The large file costs some twenty times the small one to decode, and its records are
    // the same kinds: one input in thirty-two.
    const std::vector<std::uint8_t>& base =
        input.ConsumeIntegralInRange<int>(0, 31) == 0 ? large : small;
    const auto seal = static_cast<Seal>(input.ConsumeIntegralInRange<int>(0, 2));
    std::vector<std::uint8_t> bytes = base;
    if (input.ConsumeBool())
        bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
    while (input.remaining_bytes() >= 3 && !bytes.empty()) {
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1);
        bytes[at] = input.ConsumeIntegral<std::uint8_t>();
    }
    const std::size_t length = bytes.size();
    bytes.resize(length + 8);  // a last field may end in zeros
    if (seal == Seal::Edited)
        AppendTrailer(bytes, std::span(bytes).first(length));
    else if (seal == Seal::Base)
        AppendTrailer(bytes, base);

    const std::u16string path = fuzz::WidePath(fuzz::WriteScratchFile("edited.cache", bytes));
    try {
        fc::CacheFileReader reader(path, 0, host.Tracer());
        reader.ReadCategories(host.CategoryFactory());
    } catch (const std::exception&) {
    }
    return 0;
}
