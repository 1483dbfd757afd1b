#pragma once
// The host a localization test runs against: the reference host's data storages, ".xms"
// unpacking and expat parser, a recording tracer, and a scratch directory to write the
// localization files into.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/data_storage_factory.h"
#include "host/packed_io_factory.h"
#include "host/xml_parser_factory.h"
#include "host/xms.h"
#include "oqa/data_storage.h"
#include "oqa/object_model.h"
#include "oqa/text.h"
#include "oqa/xml_parser.h"
#include "support/host_object.h"
#include "support/recording_tracer.h"
#include "support/scratch_directory.h"
#include "support/test_service_locator.h"

namespace fc::storage::test {

class LocalizationTestHost : public ::testing::Test {
protected:
    LocalizationTestHost()
        : m_tracer(fc::testing::RecordingTracer::Create()),
          m_locator(fc::testing::TestServiceLocator::Create()) {
        m_locator->Register<oqa::ITracer>(m_tracer.Get());
        m_locator->Register<oqa::IDataStorageFactory>(
            oqa::MakeObject<host::DataStorageFactory>().Get());
        m_locator->Register<oqa::IPackedIOFactory>(oqa::MakeObject<host::PackedIOFactory>().Get(),
                                                   oqa::IPackedIOFactory::Key,
                                                   oqa::IPackedIOFactory::ServiceId);
        m_locator->Register<oqa::IXmlParserFactory>(oqa::MakeObject<host::XmlParserFactory>().Get(),
                                                    oqa::IXmlParserFactory::Key);
    }

    // Writes `content` to `name` below the scratch directory, creating directories.
    // A name ending in ".xms" is packed.
    void WriteFile(std::string_view name, std::string_view content) const {
        const std::filesystem::path path = m_scratch.Path(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (path.extension() == ".xms") {
            const std::vector<std::uint8_t> packed = host::PackBytes(
                {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
            out.write(reinterpret_cast<const char*>(packed.data()),
                      static_cast<std::streamsize>(packed.size()));
        } else {
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        ASSERT_TRUE(out.good()) << name;
    }

    std::u16string WidePath(std::string_view name) const { return m_scratch.WidePath(name); }
    std::string Path(std::string_view name) const { return m_scratch.Path(name); }

    // The level-700 lines that mention a localization file, in order.
    std::vector<std::string> FileLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : m_tracer->LinesAt(oqa::trace_level::Info)) {
            if (line.find("Localization file") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    fc::testing::ScratchDirectory m_scratch;
    oqa::Ptr<fc::testing::RecordingTracer> m_tracer;
    oqa::Ptr<fc::testing::TestServiceLocator> m_locator;
};

// A host data storage whose names are full paths of the file system. It records every
// name it is asked for and opens the file through a reference-host storage of "/".
class FullPathDataStorage final
    : public fc::testing::HostObject<FullPathDataStorage, oqa::IDataStorage> {
public:
    FullPathDataStorage() {
        oqa::Ptr<host::DataStorageFactory> factory = oqa::MakeObject<host::DataStorageFactory>();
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

}  // namespace fc::storage::test
