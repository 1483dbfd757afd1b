/*
 * Loads the real module and checks its two exports, then tries a path that does not exist and a
 * library that lacks the exports. Both failures must arrive as an exception with a distinct code
 * and a message that names the library.
 */
#include "host/module_loader.h"

#include <dlfcn.h>
#include <expat.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/exception.h"

namespace fc::testing {
namespace {

// The code and message of what loading `path` throws.
std::pair<oqa::result_t, std::string> LoadFailure(const std::filesystem::path& path) {
    try {
        fc::host::ModuleLoader::Load(path);
    } catch (const oqa::ResultCodeException& e) {
        // An exception without a code becomes sOk, which fails the caller's comparison just as a
        // load that threw nothing does.
        return {e.Result().value_or(oqa::sOk), e.what()};
    }
    return {oqa::sOk, ""};
}

TEST(ModuleLoader, ResolvesBothExportsOfTheModule) {
    const auto module = fc::host::ModuleLoader::Load(FCAT_MODULE_PATH);
    ASSERT_NE(module->CreateObject(), nullptr);
    ASSERT_NE(module->CanUnloadModule(), nullptr);
    // Nothing has been created yet, so the module may be unloaded.
    EXPECT_EQ(module->CanUnloadModule()(), oqa::sOk);
    EXPECT_EQ(module->Path(), FCAT_MODULE_PATH);

    oqa::IObject* object = nullptr;
    EXPECT_EQ(module->CreateObject()(0x12345678, nullptr, &object), oqa::eClassNotFound);
}

TEST(ModuleLoader, NamesTheMissingLibrary) {
    const std::string path = "/nonexistent/dir/libfcat.so";
    const auto [code, message] = LoadFailure(path);
    EXPECT_EQ(code, oqa::eModuleNotFound);
    EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST(ModuleLoader, NamesTheMissingExportAndTheLibrary) {
    // A real shared library without the module's exports: expat's.
    Dl_info info{};
    // Asks the dynamic linker which file holds an expat function, so the test needs no fixed path
    // to a library.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&XML_ParserCreate), &info), 0);
    const std::string path = info.dli_fname;
    const auto [code, message] = LoadFailure(path);
    EXPECT_EQ(code, oqa::eSymbolNotFound);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("oqaCreateObject"), std::string::npos) << message;
}

}  // namespace
}  // namespace fc::testing
