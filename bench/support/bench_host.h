#pragma once
// The reference host with the module linked into the program: the objects are made through
// oqaCreateObject exactly as an agent makes them, and profiles name the module's functions.

#include <filesystem>
#include <string>
#include <string_view>

#include "fc/fc.h"
#include "host/host.h"

namespace fc::bench {

// Throws std::runtime_error naming `what` and the code when `code` is a failure.
void Check(oqa::result_t code, std::string_view what);

std::u16string WidePath(const std::filesystem::path& path);

class BenchHost {
public:
    // Failures only are traced (to stderr); no feature flags from the environment, so
    // that a run does not depend on the shell it was started from.
    BenchHost();

    fc::host::Host& Host() noexcept { return m_host; }
    fc::IStorageFactory& StorageFactory() noexcept { return *m_storageFactory; }
    // A new categorizer whose cache file is `cacheFile`.
    oqa::Ptr<fc::IFileCategorizer5> NewCategorizer(const std::filesystem::path& cacheFile) const;

private:
    fc::host::Host m_host;
    oqa::Ptr<fc::IStorageFactory> m_storageFactory;
};

// The view size of the categorizers (the CLI's default).
inline constexpr std::uint32_t kViewSize = 1u << 20;

}  // namespace fc::bench
