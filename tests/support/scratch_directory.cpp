/*
 * Creates a uniquely named temporary directory on construction and deletes it with its contents on
 * destruction.
 */
#include "support/scratch_directory.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "framework/text.h"

namespace fc::testing {

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fcat-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name only after this
    // call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string ScratchDirectory::Path(std::string_view name) const {
    return (m_root / name).string();
}

std::u16string ScratchDirectory::WidePath(std::string_view name) const {
    return oqa::Utf8ToUtf16OrThrow(Path(name));
}

}  // namespace fc::testing
