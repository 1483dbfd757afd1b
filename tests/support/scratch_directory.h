#pragma once
// A fresh directory under the system's temporary directory, removed with its contents at
// the end of the scope.
//
//   fc::testing::ScratchDirectory dir;
//   const std::string path = dir.Path("cache.bin");

#include <filesystem>
#include <string>
#include <string_view>

namespace fc::testing {

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Root() const noexcept { return m_root; }
    // The path of `name` inside the directory, as UTF-8 and as UTF-16.
    std::string Path(std::string_view name) const;
    std::u16string WidePath(std::string_view name) const;

private:
    std::filesystem::path m_root;
};

}  // namespace fc::testing
