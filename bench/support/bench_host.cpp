/*
 * Sets up the host with fixed options and makes the module's objects through it. The constructor
 * keeps one storage factory for the host's lifetime, while each NewCategorizer call creates a
 * separate categorizer.
 */
#include "support/bench_host.h"

#include <stdexcept>

#include "framework/text.h"
#include "framework/trace.h"
#include "oqa/creation_parameters.h"
#include "oqa/result.h"

namespace fc::bench {
namespace {

fc::host::HostOptions Options() {
    fc::host::HostOptions options;
    options.traceLevel = oqa::trace_level::Error;
    options.featuresFromEnvironment = false;
    return options;
}

}  // namespace

// Success codes other than sOk pass silently, so callers that tell sFalse from sOk must compare
// the code themselves.
void Check(oqa::result_t code, std::string_view what) {
    if (OQA_FAILED(code))
        throw std::runtime_error(std::string(what) + " failed: " + oqa::FormatResult(code));
}

std::u16string WidePath(const std::filesystem::path& path) {
    return oqa::Utf8ToUtf16OrThrow(path.string());
}

BenchHost::BenchHost() : m_host(Options()) {
    // The module is registered before the first Create, which needs its classes.
    m_host.UseModule(&oqaCreateObject);
    m_storageFactory = m_host.Create<fc::IStorageFactory>(fc::StorageFactoryClassId);
}

oqa::Ptr<fc::IFileCategorizer5> BenchHost::NewCategorizer(
    const std::filesystem::path& cacheFile) const {
    const fc::FileCategorizerSettings settings{WidePath(cacheFile), kViewSize};
    return m_host.Create<fc::IFileCategorizer5>(fc::FileCategorizerClassId, &settings);
}

}  // namespace fc::bench
