/*
 * Registers the services in one locator, which a test hands to the code it exercises. The usual
 * path is to write files with WriteFile, open the same directory with OpenStorage or build a full
 * path with Path, and afterwards look at Tracer() for what was logged.
 */
#pragma once
// A real host for the package reader's tests: the reference host's data storages over
// directories, zstd unpacking and expat parser, the module's category factory and a
// recording tracer, in a scratch directory that the test fills with package files.

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fc/category_factory.h"
#include "host/data_storage_factory.h"
#include "host/packed_io_factory.h"
#include "host/service_locator.h"
#include "host/xml_parser_factory.h"
#include "host/xms.h"
#include "oqa/data_storage.h"
#include "oqa/text.h"
#include "rules/category_factory.h"
#include "support/recording_tracer.h"
#include "support/scratch_directory.h"

namespace package_test {

// The raw pointers and references it gives out are borrowed, so the host has to outlive whatever
// uses them.
class PackageTestHost {
public:
    PackageTestHost()
        : m_tracer(fc::testing::RecordingTracer::Create()),
          m_locator(oqa::MakeObject<fc::host::ServiceLocator>()),
          m_categoryFactory(fc::MakeCategoryFactory(m_tracer.Get())) {
        m_locator->Register<oqa::ITracer>(m_tracer.Get());
        // The factory is a temporary that drops its reference at the end of the statement; after
        // that the locator keeps it alive.
        m_locator->Register<oqa::IDataStorageFactory>(
            oqa::MakeObject<fc::host::DataStorageFactory>().Get());
        // Goes in as a plain IObject with an explicit key and service id, unlike the other
        // services, which are registered under their own interfaces.
        m_locator->Register<oqa::IObject>(
            static_cast<oqa::IObject*>(oqa::MakeObject<fc::host::PackedIOFactory>().Get()),
            oqa::IPackedIOFactory::Key, oqa::IPackedIOFactory::ServiceId);
        m_locator->Register<oqa::IXmlParserFactory>(
            oqa::MakeObject<fc::host::XmlParserFactory>().Get(), oqa::IXmlParserFactory::Key);
        m_locator->Register<fc::ICategoryFactory>(m_categoryFactory.Get());
    }
    // Others may still hold the reference-counted locator, so it is emptied here; otherwise they
    // would keep the services alive beyond the host.
    ~PackageTestHost() { m_locator->Clear(); }
    // A copy would share the locator, and destroying either one would clear the services of both.
    PackageTestHost(const PackageTestHost&) = delete;
    PackageTestHost& operator=(const PackageTestHost&) = delete;

    oqa::IServiceLocator* Locator() const { return m_locator.Get(); }
    fc::host::ServiceLocator& Services() const { return *m_locator; }
    fc::testing::RecordingTracer& Tracer() const { return *m_tracer; }
    fc::ICategoryFactory* CategoryFactory() const { return m_categoryFactory.Get(); }
    oqa::IXmlParserFactory* ParserFactory() const {
        oqa::Ptr<oqa::IXmlParserFactory> factory;
        m_locator->GetInterface(oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key,
                                factory.RefVoid());
        return factory.Get();  // the locator keeps it alive
    }

    const fc::testing::ScratchDirectory& Directory() const { return m_directory; }
    std::u16string Path(std::string_view name) const { return m_directory.WidePath(name); }
    std::u16string DirectoryPath() const {
        return oqa::Utf8ToUtf16OrThrow(m_directory.Root().string());
    }

    // Writes `content` as the file `name`; a name ending in ".xms" is packed.
    void WriteFile(std::string_view name, std::string_view content) const {
        // Doesn't create directories, so the parent of `name` must exist. An existing file is
        // replaced, and binary mode keeps line ends as given.
        std::ofstream out(m_directory.Path(name), std::ios::binary | std::ios::trunc);
        // "a.xms" is packed, but a bare ".xms" is not, nor is "a.XMS", since the comparison is
        // exact. The length check comes first because size() - 4 would wrap for shorter names.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".xms") {
            const std::vector<std::uint8_t> packed = fc::host::PackBytes(
                {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
            out.write(reinterpret_cast<const char*>(packed.data()),
                      static_cast<std::streamsize>(packed.size()));
        } else {
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
    }

    // The data storage over the scratch directory.
    oqa::Ptr<oqa::IDataStorage> OpenStorage() const {
        oqa::Ptr<oqa::IDataStorageFactory> factory;
        // Key 0, since this factory was registered without a key.
        m_locator->GetInterface(oqa::IDataStorageFactory::Id, 0, factory.RefVoid());
        oqa::Ptr<oqa::IDataStorage> storage;
        factory->CreateDataStorage(DirectoryPath().c_str(), storage.Ref());
        return storage;
    }

private:
    // The order of these members matters: the directory is destroyed last, and the tracer must
    // exist before the category factory that is built with it.
    fc::testing::ScratchDirectory m_directory;
    oqa::Ptr<fc::testing::RecordingTracer> m_tracer;
    oqa::Ptr<fc::host::ServiceLocator> m_locator;
    oqa::Ptr<fc::ICategoryFactory2> m_categoryFactory;
};

}  // namespace package_test
