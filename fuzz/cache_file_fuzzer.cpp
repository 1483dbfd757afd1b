// The cache file reader on arbitrary bytes: header validation, then every category read
// back through the module's own factories (whatever the validation said, so that the
// category list is reached from any header).

#include <cstddef>
#include <cstdint>
#include <exception>

#include "engine/cache/cache_file.h"
#include "fuzz_support.h"
#include "rules/category_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const oqa::Ptr<oqa::ITracer> tracer = fuzz::MakeSilentTracer();
    static const oqa::Ptr<fc::ICategoryFactory2> categoryFactory =
        fc::MakeCategoryFactory(tracer.Get());

    const std::u16string path = fuzz::WidePath(fuzz::WriteScratchFile("input.cache", {data, size}));
    try {
        fc::CacheFileReader reader(path, 0, tracer.Get());
        // The saved content id is the one the input claims, so a well-formed header passes.
        fc::CacheContentId savedId{};
        for (std::size_t i = 0; i < savedId.size() && 8 + i < size; ++i)
            savedId[i] = data[8 + i];
        try {
            reader.ValidateHeader(savedId);
        } catch (const std::exception&) {
        }
        reader.ReadCategories(categoryFactory.Get());
    } catch (const std::exception&) {
    }
    return 0;
}
