#pragma once
// A complete host in a few lines: a service locator with every service the module takes
// (tracer, allocator, serializer, feature flags, data storage factory, packed-IO factory,
// XML parser factory) and, once a module is attached, the module's own CategoryFactory
// published under ICategoryFactory.
//
//   auto module = fc::host::ModuleLoader::Load(path);          // or a linked oqaCreateObject
//   fc::host::Host host({.traceLevel = 700});
//   host.UseModule(module);
//   auto categorizer = host.Create<fc::IFileCategorizer>(fc::FileCategorizerClassId, &settings);
//
// Objects created through the host hold the locator; the host clears the locator when it
// is destroyed (breaking the cycle through the published CategoryFactory) and keeps the
// module loaded until then.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "framework/interface_lookup.h"
#include "host/feature_flags.h"
#include "host/module_loader.h"
#include "host/service_locator.h"
#include "host/tracer.h"
#include "oqa/creation_parameters.h"
#include "oqa/tracer.h"

namespace fc::host {

struct HostOptions {
    // Records of a level above this are not written (300 failures ... 800 per match).
    std::int32_t traceLevel = oqa::trace_level::Error;
    // Lines go to this file (appended) instead of stderr.
    std::filesystem::path traceFile;
    // When set, records go to this sink instead of any stream.
    Tracer::LineSink traceSink;
    // When set, the host traces through this tracer of the caller's (a recording one, say)
    // and the options above are not used.
    oqa::Ptr<oqa::ITracer> tracer;
    // Take the features listed in FCAT_FEATURES.
    bool featuresFromEnvironment = true;
};

class Host {
public:
    // Throws oqa::ResultCodeException when the trace file cannot be opened.
    explicit Host(const HostOptions& options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Borrowed; valid while the host lives (objects that keep it take their reference).
    oqa::IServiceLocator* Locator() const noexcept { return m_locator.Get(); }
    // For registering further services or replacing one.
    ServiceLocator& Services() const noexcept { return *m_locator; }
    oqa::ITracer* GetTracer() const noexcept { return m_tracer.Get(); }
    FeatureFlags& Features() const noexcept { return *m_features; }

    // Attaches the module: creates its CategoryFactory (class 0x04280D20) and publishes it
    // under ICategoryFactory. The loader is kept until the host is destroyed. Throws
    // oqa::ResultCodeException with the module's code when the factory cannot be created.
    void UseModule(std::shared_ptr<const ModuleLoader> module);
    // The same for a module linked into the program.
    void UseModule(CreateObjectFunction createObject);

    // oqaCreateObject of the attached module with this host's locator, `settings` (the
    // class's settings record, borrowed) and `dataStorage` (borrowed). Without a module:
    // 0x8000006B ("Not initialized").
    oqa::result_t TryCreateObject(oqa::ClassId classId, oqa::IObject** object,
                                  const void* settings = nullptr,
                                  oqa::IDataStorage* dataStorage = nullptr) const noexcept;
    // As TryCreateObject; a failure throws oqa::ResultCodeException naming the class.
    oqa::Ptr<oqa::IObject> CreateObject(oqa::ClassId classId, const void* settings = nullptr,
                                        oqa::IDataStorage* dataStorage = nullptr) const;
    // As CreateObject, cast to T (BadQueryInterfaceException when it does not answer T).
    template <oqa::Interface T>
    oqa::Ptr<T> Create(oqa::ClassId classId, const void* settings = nullptr,
                       oqa::IDataStorage* dataStorage = nullptr) const {
        const oqa::Ptr<oqa::IObject> object = CreateObject(classId, settings, dataStorage);
        return oqa::query_interface_cast<T>(object.Get());
    }

private:
    std::shared_ptr<const ModuleLoader> m_module;  // destroyed last
    CreateObjectFunction m_createObject = nullptr;
    oqa::Ptr<ServiceLocator> m_locator;
    oqa::Ptr<oqa::ITracer> m_tracer;
    oqa::Ptr<FeatureFlags> m_features;
};

}  // namespace fc::host
