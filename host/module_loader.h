#pragma once
// Loads the categorizer module (libfcat.so) with dlopen and resolves its two exports.
// The library is unloaded only when the module answers that no object of it is alive;
// otherwise it stays loaded for the rest of the process, so that objects still held
// elsewhere keep working.

#include <filesystem>
#include <memory>

#include "oqa/creation_parameters.h"

namespace fc::host {

using CreateObjectFunction = oqa::result_t (*)(oqa::ClassId classId,
                                               const oqa::CreationParameters* parameters,
                                               oqa::IObject** object);
using CanUnloadModuleFunction = oqa::result_t (*)();

class ModuleLoader {
public:
    // Throws oqa::ResultCodeException whose message names the path: 0x80010112 ("Module
    // not found") when the library cannot be loaded, 0x80010107 ("Symbol not found") when
    // an export is missing.
    static std::shared_ptr<ModuleLoader> Load(const std::filesystem::path& path);

    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    CreateObjectFunction CreateObject() const noexcept { return m_createObject; }
    CanUnloadModuleFunction CanUnloadModule() const noexcept { return m_canUnloadModule; }
    const std::filesystem::path& Path() const noexcept { return m_path; }

    // Only Load can make the key.
    class Key {
        friend class ModuleLoader;
        Key() = default;
    };
    ModuleLoader(Key, std::filesystem::path path, void* handle, CreateObjectFunction createObject,
                 CanUnloadModuleFunction canUnloadModule) noexcept;

private:
    std::filesystem::path m_path;
    void* m_handle;
    CreateObjectFunction m_createObject;
    CanUnloadModuleFunction m_canUnloadModule;
};

}  // namespace fc::host
