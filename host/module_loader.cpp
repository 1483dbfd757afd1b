/*
 * Opens a shared library, looks up the two functions a host needs and wraps them with the handle
 * in a shared loader. Load either returns a loader with both functions resolved or throws. Until
 * the loader exists, a failed lookup closes the handle itself; afterwards the destructor decides
 * about closing.
 */
#include "host/module_loader.h"

#include <dlfcn.h>

#include <string>

#include "framework/check.h"
#include "framework/exception.h"
#include "host/failure_text.h"

namespace fc::host {
namespace {

constexpr const char* kCreateObjectName = "oqaCreateObject";
constexpr const char* kCanUnloadModuleName = "oqaCanUnloadModule";

std::string LastLoaderError() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

[[noreturn]] void Throw(std::string message, oqa::result_t code) {
    OQA_THROW_CODE_MSG(code, WithResult(std::move(message), code));
}

// Clears any older loader error first, so that the text reported belongs to this lookup. The cast
// is unchecked: Function must match the export's real signature.
template <class Function>
Function Resolve(void* handle, const char* name, const std::filesystem::path& path) {
    ::dlerror();
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
        // Copied before dlclose, which may replace or clear the error text.
        const std::string reason = LastLoaderError();
        ::dlclose(handle);
        Throw("Symbol " + std::string(name) + " not found in module '" + path.string() + "' (" +
                  reason + ")",
              oqa::eSymbolNotFound);
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

// RTLD_NOW makes unresolved function references fail here, not at a first call later.
std::shared_ptr<ModuleLoader> ModuleLoader::Load(const std::filesystem::path& path) {
    // RTLD_LOCAL: the module's own symbols must not satisfy or displace anyone else's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        Throw("Cannot load module '" + path.string() + "' (" + LastLoaderError() + ")",
              oqa::eModuleNotFound);
    const auto createObject = Resolve<CreateObjectFunction>(handle, kCreateObjectName, path);
    const auto canUnload = Resolve<CanUnloadModuleFunction>(handle, kCanUnloadModuleName, path);
    return std::make_shared<ModuleLoader>(Key{}, path, handle, createObject, canUnload);
}

ModuleLoader::ModuleLoader(Key, std::filesystem::path path, void* handle,
                           CreateObjectFunction createObject,
                           CanUnloadModuleFunction canUnloadModule) noexcept
    : m_path(std::move(path)),
      m_handle(handle),
      m_createObject(createObject),
      m_canUnloadModule(canUnloadModule) {}

ModuleLoader::~ModuleLoader() {
    // Asked at the last moment, when the final shared owner lets go.
    if (m_canUnloadModule() == oqa::sOk)
        ::dlclose(m_handle);
}

}  // namespace fc::host
