// The package reader on an arbitrary index file: links, aliases and the release date read
// by the host's expat parser, then the linked category files (a fixed one that uses
// aliases, where the index links it) read into the package's categories.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "oqa/enumerator.h"

namespace {

constexpr char kLinked[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Categories>
  <Category id="10000000-0000-0000-0000-000000000001" name="Signed">
    <Criteria weight="1"><FlagSet field="Signature.Flags" value="SignedByVendor"/></Criteria>
    <Criteria weight="2"><Equal field="File.Format" value="Trusted"/></Criteria>
  </Category>
</Categories>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fc::testing::TestHost& host = fuzz::SharedHost();
    static const oqa::Ptr<fc::IStorageFactory> factory = [&host] {
        host.WriteFile("main.xml", kLinked);
        return fuzz::CreateStorageFactory();
    }();

    fuzz::WriteScratchFile("index.xml", {data, size});
    const oqa::Ptr<oqa::IDataStorage> storage = host.OpenStorage();
    oqa::Ptr<fc::ICategorySource2> source;
    if (factory->OpenPackageFromDataStorage(storage.Get(), u"index.xml", source.Ref()) != oqa::sOk)
        return 0;
    fc::BasesVersion version;
    source->GetBasesVersion(&version);
    oqa::Ptr<oqa::IEnumerator> categories;
    if (source->GetCategories(categories.Ref()) == oqa::sOk) {
        categories->Reset();
        while (categories->MoveNext() == oqa::sOk) {
            oqa::Ptr<oqa::IObject> category;
            categories->GetCurrent(category.Ref());
        }
    }
    return 0;
}
