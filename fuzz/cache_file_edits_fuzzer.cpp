// The cache file reader on small edits of a valid cache file: the input chooses a base
// file (compiled from a few categories that use every kind of expression a package can
// hold, or from one category larger than a mapping window), an optional cut and a list of
// (offset, byte) edits, so most inputs keep the file's structure and reach deep into the
// records.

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
#include "fuzz_support.h"
#include "oqa/enumerator.h"
#include "package/storage_factory.h"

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

// A category whose string lists make a cache file larger than one mapping window, so
// that records cross window boundaries.
std::string LargeCategories() {
    std::string xml =
        "<Categories><Category id=\"20000000-0000-0000-0000-000000000001\" name=\"L\">";
    for (int rule = 0; rule < 40; ++rule) {
        xml += "<Criteria weight=\"" + std::to_string(rule) + "\"><OrN>";
        xml += "<In field=\"File.Name\" value=\"";
        for (int name = 0; name < 500; ++name)
            xml += (name ? "," : "") + std::to_string(rule) + "-name-" + std::to_string(name);
        xml += "\"/><Like field=\"File.Path\" value=\"/opt/*/" + std::to_string(rule) +
               "?\"/></OrN></Criteria>";
    }
    return xml + "</Category></Categories>";
}

// The cache file compiled from the category file `xml`, without the zero bytes that pad
// it to whole mapping units.
std::vector<std::uint8_t> CompileBase(fuzz::PackageHost& host, std::string_view xml) {
    fuzz::WriteScratchFile("base.xml",
                           {reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()});
    oqa::CreationParameters parameters;
    parameters.serviceLocator = host.Locator();
    const oqa::Ptr<oqa::IObject> object = fc::storage::CreateStorageFactory(parameters);
    const oqa::Ptr<fc::IStorageFactory> factory = oqa::TryQuery<fc::IStorageFactory>(object.Get());
    const oqa::Ptr<oqa::IDataStorage> storage = host.OpenScratchStorage();
    oqa::Ptr<fc::ICategorySource2> source;
    oqa::Ptr<oqa::IEnumerator> categories;
    if (factory->OpenCategoryFilesFromDataStorage(storage.Get(), {u"base.xml"}, source.Ref()) !=
            oqa::sOk ||
        source->GetCategories(categories.Ref()) != oqa::sOk)
        std::abort();
    const std::filesystem::path path = fuzz::ScratchRoot() / "base.cache";
    std::error_code error;
    std::filesystem::remove(path, error);
    fc::WriteCacheFile(fuzz::WidePath(path), categories.Get(), host.Tracer());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    bytes.resize(bytes.size() + 8);  // a last field may end in zeros
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::PackageHost host;
    static const std::vector<std::uint8_t> small = CompileBase(host, kCategories);
    static const std::vector<std::uint8_t> large = CompileBase(host, LargeCategories());

    FuzzedDataProvider input(data, size);
    std::vector<std::uint8_t> bytes = input.ConsumeBool() ? large : small;
    if (input.ConsumeBool())
        bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
    while (input.remaining_bytes() >= 3 && !bytes.empty()) {
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1);
        bytes[at] = input.ConsumeIntegral<std::uint8_t>();
    }

    const std::u16string path = fuzz::WidePath(fuzz::WriteScratchFile("edited.cache", bytes));
    try {
        fc::CacheFileReader reader(path, 0, host.Tracer());
        reader.ReadCategories(host.CategoryFactory());
    } catch (const std::exception&) {
    }
    return 0;
}
