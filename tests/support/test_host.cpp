/*
 * Builds the test host through chained constructors and gives tests files and a storage to run
 * against. The default constructor makes a scratch directory and a recording tracer and hands them
 * to the private one, which delegates to the public constructor over a directory; that one builds
 * the host and registers the category factory. WriteFile puts files under the same directory, and
 * OpenStorage asks the host's own services for a storage over it.
 */
#include "support/test_host.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/text.h"
#include "host/xms.h"
#include "rules/category_factory.h"

namespace fc::testing {
namespace {

fc::host::HostOptions OptionsWith(oqa::Ptr<oqa::ITracer> tracer) {
    fc::host::HostOptions options;
    options.tracer = std::move(tracer);
    options.featuresFromEnvironment = false;
    return options;
}

}  // namespace

TestHost::TestHost() : TestHost(std::make_unique<ScratchDirectory>(), RecordingTracer::Create()) {}

TestHost::TestHost(std::unique_ptr<ScratchDirectory> scratch, oqa::Ptr<RecordingTracer> tracer)
    : TestHost(scratch->Root(), oqa::Ptr<oqa::ITracer>(tracer)) {
    // Members can be set only after the delegated constructor has finished. Until then the
    // parameter owns the directory, so it is removed even when that constructor throws.
    m_scratch = std::move(scratch);
    m_recording = std::move(tracer);
}

TestHost::TestHost(std::filesystem::path directory, oqa::Ptr<oqa::ITracer> tracer)
    : m_directory(std::move(directory)),
      m_host(OptionsWith(tracer)),
      m_categoryFactory(fc::MakeCategoryFactory(tracer.Get())) {
    m_host.Services().Register<fc::ICategoryFactory>(m_categoryFactory);
}

TestHost::~TestHost() = default;

RecordingTracer& TestHost::Traced() const {
    if (!m_recording)
        throw std::logic_error("TestHost::Traced: the host traces through a tracer of its own");
    return *m_recording;
}

oqa::IXmlParserFactory* TestHost::ParserFactory() const {
    return Service<oqa::IXmlParserFactory>(oqa::IXmlParserFactory::Key).Get();
}

std::u16string TestHost::WidePath(std::string_view name) const {
    return oqa::Utf8ToUtf16OrThrow(Path(name).string());
}

void TestHost::WriteFile(std::string_view name, std::string_view content) const {
    const std::filesystem::path path = Path(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Only the extension decides, in exact case: "cats.xms" is packed, "cats.XMS" is written as
    // given.
    if (path.extension() == ".xms") {
        const std::vector<std::uint8_t> packed = fc::host::PackBytes(
            {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
        out.write(reinterpret_cast<const char*>(packed.data()),
                  static_cast<std::streamsize>(packed.size()));
    } else {
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Closing flushes the buffer, so a failed last write, as on a full disk, shows in the stream
    // state tested next.
    out.close();
    if (!out)
        throw std::runtime_error("TestHost::WriteFile: cannot write " + path.string());
}

oqa::Ptr<oqa::IDataStorage> TestHost::OpenStorage() const {
    const oqa::Ptr<oqa::IDataStorageFactory> factory = Service<oqa::IDataStorageFactory>();
    oqa::Ptr<oqa::IDataStorage> storage;
    factory->CreateDataStorage(oqa::Utf8ToUtf16OrThrow(m_directory.string()).c_str(),
                               storage.Ref());
    return storage;
}

}  // namespace fc::testing
