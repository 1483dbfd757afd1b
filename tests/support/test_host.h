#pragma once
// The host that the package reader's tests and the fuzz targets run against: the reference
// host (fc::host::Host, every service it registers) tracing through a tracer of the
// caller's, plus the module's category factory, over the files of one directory.
//
//   fc::testing::TestHost host;                       // a fresh scratch directory, recorded
//   host.WriteFile("cats.xms", "<Categories/>");      // packed: the name ends in ".xms"
//   ... the package reader opens host.OpenStorage() through host.Locator() ...
//   EXPECT_TRUE(host.Traced().Contains(300, "..."));
//
// It uses no test framework, so the fuzz targets link it too. The services and the tracer
// serve any thread, as the reference host's do; WriteFile and the paths are for the test's
// own thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fc/category_factory.h"
#include "host/host.h"
#include "host/service_locator.h"
#include "oqa/data_storage.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
#include "support/recording_tracer.h"
#include "support/scratch_directory.h"

namespace fc::testing {

class TestHost {
public:
    // Over a fresh scratch directory (removed with the host), recording every line.
    TestHost();
    // Over `directory` (kept), tracing through `tracer`.
    TestHost(std::filesystem::path directory, oqa::Ptr<oqa::ITracer> tracer);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Borrowed; valid while the host lives.
    oqa::IServiceLocator* Locator() const noexcept { return m_host.Locator(); }
    // For unregistering or replacing a service.
    fc::host::ServiceLocator& Services() const noexcept { return m_host.Services(); }
    oqa::ITracer* Tracer() const noexcept { return m_host.GetTracer(); }
    // The lines traced. Throws std::logic_error when the host was given a tracer of its own.
    RecordingTracer& Traced() const;
    fc::ICategoryFactory2* CategoryFactory() const noexcept { return m_categoryFactory.Get(); }
    fc::host::FeatureFlags& Features() const noexcept { return m_host.Features(); }
    // The service registered under T (null when none is).
    template <oqa::Interface T>
    oqa::Ptr<T> Service(oqa::ServiceKey key = 0) const {
        oqa::Ptr<T> service;
        Locator()->GetInterface(T::Id, key, service.RefVoid());
        return service;
    }
    // The registered parser factory (borrowed: the locator keeps it alive).
    oqa::IXmlParserFactory* ParserFactory() const;

    const std::filesystem::path& Directory() const noexcept { return m_directory; }
    // The path of `name` inside the directory, as UTF-8 and as UTF-16 ("" gives the
    // directory with a trailing slash).
    std::filesystem::path Path(std::string_view name) const { return m_directory / name; }
    std::u16string WidePath(std::string_view name) const;

    // Writes `content` as the file `name`, replacing it and creating the directories on its
    // way; a name ending in ".xms" is packed. Throws std::runtime_error when it cannot.
    void WriteFile(std::string_view name, std::string_view content) const;

    // A data storage over the directory.
    oqa::Ptr<oqa::IDataStorage> OpenStorage() const;

private:
    TestHost(std::unique_ptr<ScratchDirectory> scratch, oqa::Ptr<RecordingTracer> tracer);

    std::unique_ptr<ScratchDirectory> m_scratch;  // when the host made its directory
    std::filesystem::path m_directory;
    oqa::Ptr<RecordingTracer> m_recording;  // when the host records
    fc::host::Host m_host;
    oqa::Ptr<fc::ICategoryFactory2> m_categoryFactory;
};

}  // namespace fc::testing
