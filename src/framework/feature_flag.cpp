/*
 * Answers whether a named feature is on by asking the host's service locator, with a failure at
 * either step counting as off. The tracer is fetched before the flag service so that a failed flag
 * lookup can be reported through it. The final answer is traced just before it is returned.
 */
#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "oqa/feature_flags.h"
#include "oqa/tracer.h"

namespace oqa {
namespace {

constexpr const char* kFeatureFlagLookupFailed =
    "oqa::GetInterface(sl, featureFlags.Ref()) call failed";

// The lookup that may fail: the caller goes on without the service.
template <Interface T>
result_t TryGetService(IServiceLocator* locator, Ptr<T>& service) noexcept {
    if (!locator)
        return eInvalidArgument;
    const result_t code = locator->GetInterface(T::Id, 0, service.RefVoid());
    if (OQA_FAILED(code)) {
        service = nullptr;
        return code;
    }
    // A success code with a null pointer becomes eNotFound, so success from here means a usable
    // service.
    return service ? code : eNotFound;
}

}  // namespace

bool IsFeatureEnabled(IServiceLocator* locator, std::u16string_view name) noexcept {
    Ptr<ITracer> tracer;
    TryGetService(locator, tracer);

    Ptr<IFeatureFlags> featureFlags;
    const result_t lookup = TryGetService(locator, featureFlags);
    if (OQA_FAILED(lookup)) {
        TraceRecord(tracer.Get(), trace_level::Warning)
            << origin::kFeatureFlag << ":" << origin::kFeatureFlagLookupLine << ", "
            << kFeatureFlagLookupFailed << ", result = " << AsResult{lookup};
    }
    // The null test must come first, since a failed lookup leaves featureFlags null; a success
    // code other than sOk also counts as disabled.
    const bool enabled =
        featureFlags &&
        featureFlags->IsEnabled(name.data(), static_cast<std::uint32_t>(name.size())) == sOk;
    TraceRecord(tracer.Get(), trace_level::Info)
        << "Feature " << name << " is " << (enabled ? "enabled" : "disabled");
    return enabled;
}

}  // namespace oqa
