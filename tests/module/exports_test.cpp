// The two exports of the built module, reached only as a host reaches them: dlopen, the
// public headers, nothing else.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "fc/class_ids.h"
#include "oqa/creation_parameters.h"
#include "support/recording_tracer.h"
#include "support/test_service_locator.h"

namespace fc::testing {
namespace {

using CreateObjectFn = oqa::result_t (*)(oqa::ClassId, const oqa::CreationParameters*,
                                         oqa::IObject**);
using CanUnloadModuleFn = oqa::result_t (*)();

// Loads a fresh handle to the module for each test and looks up both entry points by name. The
// handle is closed with the fixture, after the locals of the test body are gone, so objects and
// references held there are released while the module's code is still mapped.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and
        // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
        m_library.reset(dlopen(FCAT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(m_library, nullptr) << dlerror();
        m_create = reinterpret_cast<CreateObjectFn>(dlsym(m_library.get(), "oqaCreateObject"));
        m_canUnload =
            reinterpret_cast<CanUnloadModuleFn>(dlsym(m_library.get(), "oqaCanUnloadModule"));
        ASSERT_NE(m_create, nullptr);
        ASSERT_NE(m_canUnload, nullptr);
    }

    // unique_ptr does not call its deleter for a null handle, so dlclose is skipped when loading
    // failed.
    struct Closer {
        void operator()(void* library) const { dlclose(library); }
    };
    std::unique_ptr<void, Closer> m_library;
    CreateObjectFn m_create = nullptr;
    CanUnloadModuleFn m_canUnload = nullptr;
};

TEST_F(Exports, UnknownClassIdGivesClassNotFoundAndANullPointer) {
    const auto locator = TestServiceLocator::Create();
    const auto tracer = RecordingTracer::Create();
    locator->Register<oqa::ITracer>(tracer.Get());
    oqa::CreationParameters parameters;
    parameters.serviceLocator = locator.Get();
    for (const oqa::ClassId id : {0u, 1u, 0x12345678u, 0xBEFF1780u, 0xFFFFFFFFu}) {
        // Preset to a non-null address that is not dereferenced, so the null expected below must
        // have been written by the export.
        oqa::IObject* object = reinterpret_cast<oqa::IObject*>(&parameters);
        EXPECT_EQ(m_create(id, &parameters, &object), oqa::Code(0x80000100)) << std::hex << id;
        EXPECT_EQ(object, nullptr);
        object = reinterpret_cast<oqa::IObject*>(&parameters);
        EXPECT_EQ(m_create(id, nullptr, &object), oqa::Code(0x80000100));
        EXPECT_EQ(object, nullptr);
    }
    // An unknown class id is reported by the return code alone, without a trace line.
    EXPECT_TRUE(tracer->Lines().empty());
    EXPECT_EQ(m_canUnload(), oqa::sOk);
}

TEST_F(Exports, NullOutPointerIsRefused) {
    // The id and the parameters are unusable too, so this also fixes the precedence: the missing
    // out pointer is reported before the unknown class.
    EXPECT_EQ(m_create(0, nullptr, nullptr), oqa::eInvalidArgument);
}

// Whatever each class needs beyond a tracer, creation either succeeds with one counted
// object or fails with nothing left alive and the failure traced after the context text.
TEST_F(Exports, EveryClassEitherCountsItsObjectOrLeavesNothingAlive) {
    const oqa::ClassId classes[] = {fc::FileCategorizerClassId, fc::CategoryFactoryClassId,
                                    fc::StorageFactoryClassId, fc::CategoryLocalizatorClassId,
                                    fc::VersionLocalesClassId};
    for (const oqa::ClassId id : classes) {
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        const auto locator = TestServiceLocator::Create();
        const auto tracer = RecordingTracer::Create();
        locator->Register<oqa::ITracer>(tracer.Get());
        oqa::CreationParameters parameters;
        parameters.serviceLocator = locator.Get();
        oqa::IObject* object = nullptr;
        const oqa::result_t rc = m_create(id, &parameters, &object);
        if (rc == oqa::sOk) {
            ASSERT_NE(object, nullptr);
            // sFalse means that the module still counts a living object. The Release that follows
            // must return 0, which shows that the caller received the sole reference.
            EXPECT_EQ(m_canUnload(), oqa::sFalse);
            EXPECT_EQ(object->Release(), 0u);
        } else {
            // Failure codes are negative, so a positive success code other than sOk is not
            // accepted here either.
            EXPECT_LT(rc, 0);
            EXPECT_EQ(object, nullptr);
            if (rc != oqa::eClassNotFound) {
                const auto lines = tracer->LinesAt(300);
                ASSERT_FALSE(lines.empty());
                // With a start position of 0, rfind can match only at the beginning, so this is a
                // prefix test on the last error line.
                EXPECT_EQ(lines.back().rfind("oqaCreateObject: ", 0), 0u) << lines.back();
            }
        }
        // Holds on both paths: after the release of a created object and after a creation that
        // failed halfway.
        EXPECT_EQ(m_canUnload(), oqa::sOk);
    }
}

// Runs nm on the library and collects the third field of its output lines. If the command cannot
// be started the set is empty, which the comparison below reports as a failure.
std::set<std::string> DefinedDynamicSymbols(const char* library) {
    const std::string command = std::string("nm -D --defined-only '") + library + "'";
    // Using pclose as the deleter closes the pipe and waits for the command on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe)
        return names;
    char line[1024];
    while (fgets(line, sizeof(line), pipe.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    return names;
}

TEST(ModuleLibrary, ExportsExactlyTheTwoEntryPoints) {
    // Comparing the whole set catches both a lost entry point and an internal symbol that became
    // visible by accident.
    EXPECT_EQ(DefinedDynamicSymbols(FCAT_MODULE_PATH),
              (std::set<std::string>{"oqaCanUnloadModule", "oqaCreateObject"}));
}

}  // namespace
}  // namespace fc::testing
