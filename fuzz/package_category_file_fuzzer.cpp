// The package reader on one arbitrary category file: parsed by the host's expat parser into
// the package's category index, then compiled into a cache file and read back, as the
// categorizer does with a package it is given. The first input byte chooses whether the
// file is stored plain (".xml") or packed (".xms").

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/xms.h"
#include "oqa/enumerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fc::testing::TestHost& host = fuzz::SharedHost();
    static const oqa::Ptr<fc::IStorageFactory> factory = fuzz::CreateStorageFactory();
    if (size == 0)
        return 0;

    const bool packed = data[0] == 'P';
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    const std::u16string name = packed ? u"categories.xms" : u"categories.xml";
    if (packed) {
        fuzz::WriteScratchFile("categories.xms", fc::host::PackBytes(content, 1));
    } else {
        fuzz::WriteScratchFile("categories.xml", content);
    }

    const oqa::Ptr<oqa::IEnumerator> categories = fuzz::ReadCategoryFile(*factory, name);
    if (!categories)
        return 0;
    fuzz::CompileAndReadBack(categories.Get(), host.CategoryFactory(), host.Tracer());
    return 0;
}
