/*
 * Drives a host from both sides: as the module sees it, looking services up through the locator by
 * id and key, and as the embedding program sees it, attaching a module and creating objects.
 * Objects can be created, and the category factory found, once UseModule has been called. Features
 * from the environment are switched off throughout, so results do not depend on the shell. Traces
 * go to a vector of lines or to a recording tracer, where the tests read them back. The last test
 * runs the real module and checks that it can be unloaded after the host is gone.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/category_factory.h"
#include "fc/class_ids.h"
#include "fc/storage_factory.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "framework/text.h"
#include "oqa/allocator.h"
#include "oqa/data_storage.h"
#include "oqa/feature_flags.h"
#include "oqa/serializer.h"
#include "oqa/xml_parser.h"
#include "support/recording_tracer.h"

namespace fc::testing {
namespace {

// One recorded trace message. It owns its text because the sink receives just a view.
struct Line {
    std::int32_t level;
    std::string text;
};

// The sink keeps a reference to `lines`, so the vector must outlive the host; the tests declare it
// first for that reason.
fc::host::HostOptions RecordingOptions(std::vector<Line>& lines) {
    fc::host::HostOptions options;
    options.traceLevel = oqa::trace_level::Info;
    options.featuresFromEnvironment = false;
    options.traceSink = [&lines](std::int32_t level, std::string_view text) {
        lines.push_back({level, std::string(text)});
    };
    return options;
}

// Accepts every event, so that when a parse fails the cause is the input and not the handler.
class IgnoringHandler final : public oqa::EmbeddedObject<IgnoringHandler, oqa::IXmlHandler> {
public:
    oqa::result_t StartElement(const char*, const oqa::XmlAttribute*, const oqa::XmlAttribute*,
                               const oqa::XmlPosition&) override {
        return oqa::sOk;
    }
    oqa::result_t EndElement(const char*, const oqa::XmlPosition&) override { return oqa::sOk; }
    oqa::result_t Characters(const char*, std::size_t) override { return oqa::sOk; }
};

TEST(Host, LocatorAnswersEveryServiceOfTheModule) {
    std::vector<Line> lines;
    const fc::host::Host host(RecordingOptions(lines));
    // The first id and the key find the service in the locator, and `operations` is what the
    // caller then asks the service for. The two ids differ for the packed IO factory, which is
    // registered under its ServiceId.
    struct Service {
        const char* name;
        oqa::InterfaceId iid;
        oqa::ServiceKey key;
        oqa::InterfaceId operations;  // the id the caller then queries for
    };
    const Service services[] = {
        {"tracer", oqa::ITracer::Id, 0, oqa::ITracer::Id},
        {"allocator", oqa::IAllocator::Id, 0, oqa::IAllocator::Id},
        {"serializer", oqa::ISerializer::Id, 0, oqa::ISerializer::Id},
        {"feature flags", oqa::IFeatureFlags::Id, 0, oqa::IFeatureFlags::Id},
        {"data storage factory", oqa::IDataStorageFactory::Id, 0, oqa::IDataStorageFactory::Id},
        {"packed IO factory", oqa::IPackedIOFactory::ServiceId, oqa::IPackedIOFactory::Key,
         oqa::IPackedIOFactory::Id},
        {"XML parser factory", oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key,
         oqa::IXmlParserFactory::Id},
    };
    for (const Service& s : services) {
        oqa::Ptr<oqa::IObject> service;
        ASSERT_EQ(host.Locator()->GetInterface(s.iid, s.key, service.RefVoid()), oqa::sOk)
            << s.name;
        void* operations = nullptr;
        ASSERT_EQ(service->QueryInterface(s.operations, &operations), oqa::sOk) << s.name;
        // The query hands back a counted reference in a raw pointer, so it has to be released by
        // hand; `service` releases its own.
        static_cast<oqa::IObject*>(operations)->Release();
    }
    oqa::Ptr<oqa::IObject> missing;
    EXPECT_EQ(host.Locator()->GetInterface(fc::ICategoryFactory::Id, 0, missing.RefVoid()),
              oqa::eNotFound)
        << "published only once a module is attached";
}

TEST(Host, FeaturesSwitchedOnReachTheModulesQuery) {
    std::vector<Line> lines;
    fc::host::Host host(RecordingOptions(lines));
    constexpr std::u16string_view kNary =
        u"app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary";
    EXPECT_FALSE(oqa::IsFeatureEnabled(host.Locator(), kNary));
    // The host is already built at this point, so the change must reach the flags that the locator
    // hands out and not a copy made earlier.
    host.Features().Enable(kNary);
    EXPECT_TRUE(oqa::IsFeatureEnabled(host.Locator(), kNary));
    // Has to stop the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, oqa::trace_level::Info);
    // The newest line comes from the query that found the feature on. It is traced at Info, which
    // is the level RecordingOptions sets.
    EXPECT_EQ(lines.back().text, "Feature " + oqa::Utf16ToUtf8Lossy(kNary) + " is enabled");
}

TEST(Host, ACallersTracerIsTheOneEveryServiceTracesThrough) {
    const oqa::Ptr<RecordingTracer> tracer = RecordingTracer::Create();
    fc::host::HostOptions options;
    options.tracer = oqa::Ptr<oqa::ITracer>(tracer);
    options.featuresFromEnvironment = false;
    fc::host::Host host(options);
    EXPECT_EQ(host.GetTracer(), tracer.Get());
    oqa::Ptr<oqa::ITracer> registered;
    ASSERT_EQ(host.Locator()->GetInterface(oqa::ITracer::Id, 0, registered.RefVoid()), oqa::sOk);
    // Compares addresses: the locator must give out the caller's own object, not a wrapper around
    // it.
    EXPECT_EQ(registered.Get(), tracer.Get());

    // The parser factory traces through it too: a parse failure is recorded.
    oqa::Ptr<oqa::IXmlParserFactory> parsers;
    ASSERT_EQ(host.Locator()->GetInterface(oqa::IXmlParserFactory::Id, oqa::IXmlParserFactory::Key,
                                           parsers.RefVoid()),
              oqa::sOk);
    // Lives on the stack and is declared before the parser, so it is destroyed after the parser
    // that was given its address.
    IgnoringHandler handler;
    oqa::Ptr<oqa::IXmlParser> parser;
    ASSERT_EQ(parsers->CreateParser(&handler, parser.Ref()), oqa::sOk);
    // Drops what was traced during setup, so an error found below must come from the parse.
    tracer->Clear();
    // Not well-formed: </a> arrives while <b> is still open.
    constexpr std::string_view kBroken = "<a><b></a>";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kBroken.data());
    std::size_t parsed = 0;
    EXPECT_TRUE(OQA_FAILED(parser->Parse(bytes, bytes + kBroken.size(), &parsed)));
    EXPECT_TRUE(tracer->Contains(oqa::trace_level::Error, "XML error"));
}

TEST(Host, WithoutAModuleNothingIsCreated) {
    std::vector<Line> lines;
    const fc::host::Host host(RecordingOptions(lines));
    oqa::IObject* object = nullptr;
    // Without a module the Try form reports the failure as a code and leaves the output pointer
    // null.
    EXPECT_EQ(host.TryCreateObject(fc::StorageFactoryClassId, &object), oqa::eNotInitialized);
    EXPECT_EQ(object, nullptr);
}

// The example package through the real module: the module reads its index and category
// files (one of them packed) through this host's data storage, unpacker and parser.
TEST(Host, RunsTheModuleOverTheExamplePackage) {
    // Loaded outside the inner block, so the library and its function pointers are still there for
    // the check made after the host has been destroyed.
    const auto module = fc::host::ModuleLoader::Load(FCAT_MODULE_PATH);
    {
        std::vector<Line> lines;
        fc::host::Host host(RecordingOptions(lines));
        host.UseModule(module);

        oqa::Ptr<oqa::IObject> published;
        // The same lookup gives eNotFound on a host without a module; UseModule is what makes it
        // succeed.
        ASSERT_EQ(host.Locator()->GetInterface(fc::ICategoryFactory::Id, 0, published.RefVoid()),
                  oqa::sOk);

        const auto storageFactory = host.Create<fc::IStorageFactory>(fc::StorageFactoryClassId);
        const std::u16string index =
            oqa::Utf8ToUtf16OrThrow(FCAT_SOURCE_DIR "/examples/packages/linux/index.xml");
        oqa::Ptr<fc::ICategorySource2> package;
        ASSERT_EQ(storageFactory->OpenPackageFromFileSystem(index, package.Ref()), oqa::sOk);
        oqa::Ptr<oqa::IEnumerator> categories;
        ASSERT_EQ(package->GetCategories(categories.Ref()), oqa::sOk);
        int count = 0;
        // Stops at any result other than sOk, so a failing enumerator ends the loop too. The check
        // below asks for at least one category, not an exact number.
        while (categories->MoveNext() == oqa::sOk)
            ++count;
        EXPECT_GT(count, 0);

        oqa::Ptr<fc::ICategorySource2> missing;
        // A package that cannot be opened is reported as a failure code, not as an exception.
        EXPECT_TRUE(OQA_FAILED(
            storageFactory->OpenPackageFromFileSystem(u"/nonexistent/index.xml", missing.Ref())));
        EXPECT_FALSE(lines.empty()) << "the module traces through the host's tracer";

        try {
            // Unlike TryCreateObject, this form throws; the exception carries the result code and
            // names the class id in hexadecimal.
            host.CreateObject(0x12345678);
            FAIL() << "an unknown class must not be created";
        } catch (const oqa::ResultCodeException& e) {
            EXPECT_EQ(e.Result(), oqa::eClassNotFound);
            EXPECT_NE(std::string(e.what()).find("0x12345678"), std::string::npos) << e.what();
        }
        // The factory, the package and the enumerator are still alive here and keep the module in
        // use. They are released at the end of the block, before the host, whose own references go
        // last.
        EXPECT_EQ(module->CanUnloadModule()(), oqa::sFalse);
    }
    EXPECT_EQ(module->CanUnloadModule()(), oqa::sOk)
        << "the host releases the module's objects it published";
}

}  // namespace
}  // namespace fc::testing
