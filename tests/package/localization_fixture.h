#pragma once
// What a localization test runs against: the test host (reference host services, ".xms"
// unpacking, expat parser, a recording tracer, a scratch directory for the localization
// files) behind a locator of the tests' own, which counts the module's lookups and makes
// chosen ones fail.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/object_model.h"
#include "host/data_storage_factory.h"
#include "oqa/data_storage.h"
#include "support/host_object.h"
#include "support/recording_tracer.h"
#include "support/test_host.h"
#include "support/test_service_locator.h"

namespace fc::testing {

class LocalizationTest : public ::testing::Test {
protected:
    // Writes `content` to `name` below the scratch directory, creating directories.
    // A name ending in ".xms" is packed.
    void WriteFile(std::string_view name, std::string_view content) const {
        m_host.WriteFile(name, content);
    }

    std::u16string WidePath(std::string_view name) const { return m_host.WidePath(name); }
    std::string Path(std::string_view name) const { return m_host.Path(name).string(); }

    // The level-700 lines that mention a localization file, in order.
    std::vector<std::string> FileLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : m_tracer->LinesAt(oqa::trace_level::Info)) {
            if (line.find("Localization file") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    TestHost m_host;
    const oqa::Ptr<RecordingTracer> m_tracer{&m_host.Traced()};
    // The locator the module is given.
    const oqa::Ptr<TestServiceLocator> m_locator = TestServiceLocator::Create(m_host.Locator());
};

// A host data storage whose names are full paths of the file system. It records every
// name it is asked for and opens the file through a reference-host storage of "/".
class FullPathDataStorage final : public HostObject<FullPathDataStorage, oqa::IDataStorage> {
public:
    FullPathDataStorage() {
        oqa::Ptr<fc::host::DataStorageFactory> factory =
            oqa::MakeObject<fc::host::DataStorageFactory>();
        EXPECT_EQ(factory->CreateDataStorage(u"/", m_fileSystem.Ref()), oqa::sOk);
    }

    oqa::result_t Open(const char16_t* name, oqa::storage::AccessMode mode,
                       oqa::IIO** io) noexcept override {
        m_names.emplace_back(name);
        std::u16string_view relative(name);
        while (!relative.empty() && relative.front() == u'/')
            relative.remove_prefix(1);
        return m_fileSystem->Open(std::u16string(relative).c_str(), mode, io);
    }

    std::vector<std::u16string> m_names;

private:
    oqa::Ptr<oqa::IDataStorage> m_fileSystem;
};

}  // namespace fc::testing
