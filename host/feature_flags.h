#pragma once
// Feature switches by dotted-path name. Names are taken from the environment variable
// FCAT_FEATURES (comma-separated; blanks around names are ignored) and from programs that
// switch a feature on. A name is compared exactly. Thread-safe.

#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "framework/object_model.h"
#include "oqa/feature_flags.h"

namespace fc::host {

class FeatureFlags final : public oqa::Object<FeatureFlags, oqa::IFeatureFlags> {
public:
    static constexpr const char* kEnvironmentVariable = "FCAT_FEATURES";

    // No feature on.
    FeatureFlags() = default;
    // The features listed in FCAT_FEATURES (none when it is unset).
    static oqa::Ptr<FeatureFlags> FromEnvironment();
    // The features of a comma-separated list; names that are not valid UTF-8 are skipped.
    static oqa::Ptr<FeatureFlags> FromList(std::string_view list);

    void Enable(std::u16string_view name);
    // Throws CheckResultFailedException (0x80000046) when the name is not valid UTF-8.
    void Enable(std::string_view name);
    bool IsOn(std::u16string_view name) const;

    // 0 when the feature is on, 1 ("False") when it is off. `name` need not be
    // NUL-terminated: exactly `length` code units are compared.
    oqa::result_t IsEnabled(const char16_t* name, std::uint32_t length) noexcept override;

private:
    mutable std::shared_mutex m_mutex;
    std::set<std::u16string, std::less<>> m_enabled;
};

}  // namespace fc::host
