/*
 * Builds the environment that a module's objects work in and creates those objects through the
 * module's creation function. The constructor fills a service locator; UseModule then stores the
 * function and at once uses it to make the category factory, which joins the same locator.
 * Creation passes through TryCreateObject, which hands over the locator with the caller's settings
 * and storage, and CreateObject turns its failure codes into exceptions. Until UseModule has run,
 * creation fails.
 */
#include "host/host.h"

#include <cstdio>
#include <string>

#include "fc/category_factory.h"
#include "fc/class_ids.h"
#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "host/allocator.h"
#include "host/data_storage_factory.h"
#include "host/failure_text.h"
#include "host/packed_io_factory.h"
#include "host/serializer.h"
#include "host/xml_parser_factory.h"
#include "oqa/data_storage.h"
#include "oqa/xml_parser.h"

namespace fc::host {
namespace {

// The first option that is set wins: the caller's tracer, then the sink, then the file, then
// stderr.
oqa::Ptr<oqa::ITracer> MakeTracer(const HostOptions& options) {
    if (options.tracer)
        return options.tracer;
    if (options.traceSink)
        return Tracer::ToSink(options.traceSink, options.traceLevel);
    if (!options.traceFile.empty())
        return Tracer::ToFile(options.traceFile, options.traceLevel);
    return Tracer::ToStderr(options.traceLevel);
}

// Eight padded hex digits, the prefix and the terminator take 11 of the 16 bytes: 0x04280D20 gives
// "0x04280d20".
std::string ClassText(oqa::ClassId classId) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", classId);
    return text;
}

}  // namespace

Host::Host(const HostOptions& options)
    : m_locator(oqa::MakeObject<ServiceLocator>()),
      m_tracer(MakeTracer(options)),
      m_features(options.featuresFromEnvironment ? FeatureFlags::FromEnvironment()
                                                 : oqa::MakeObject<FeatureFlags>()) {
    ServiceLocator& services = *m_locator;
    services.Register<oqa::ITracer>(m_tracer);
    services.Register<oqa::IAllocator>(oqa::MakeObject<Allocator>());
    services.Register<oqa::ISerializer>(oqa::MakeObject<Serializer>());
    services.Register<oqa::IFeatureFlags>(m_features);
    services.Register<oqa::IDataStorageFactory>(oqa::MakeObject<DataStorageFactory>());
    services.Register<oqa::IPackedIOFactory>(oqa::MakeObject<PackedIOFactory>(),
                                             oqa::IPackedIOFactory::Key,
                                             oqa::IPackedIOFactory::ServiceId);
    services.Register<oqa::IXmlParserFactory>(oqa::MakeObject<XmlParserFactory>(m_tracer),
                                              oqa::IXmlParserFactory::Key);
}

Host::~Host() {
    // Runs while m_module is still held, so module code needed to release the services is still
    // there.
    m_locator->Clear();
}

void Host::UseModule(std::shared_ptr<const ModuleLoader> module) {
    // Kept first: once its function is in use, the module must stay loaded.
    m_module = std::move(module);
    // Reads the function through m_module because the parameter is empty after the move.
    UseModule(m_module->CreateObject());
}

void Host::UseModule(CreateObjectFunction createObject) {
    m_createObject = createObject;
    // Create reads m_createObject, so it has to be set first. Registration follows success, so a
    // throw here publishes nothing.
    const oqa::Ptr<ICategoryFactory> factory = Create<ICategoryFactory>(CategoryFactoryClassId);
    m_locator->Register(factory);
}

oqa::result_t Host::TryCreateObject(oqa::ClassId classId, oqa::IObject** object,
                                    const void* settings,
                                    oqa::IDataStorage* dataStorage) const noexcept try {
    if (!object)
        return oqa::eInvalidArgument;
    if (!m_createObject)
        return oqa::eNotInitialized;
    oqa::CreationParameters parameters;
    parameters.serviceLocator = m_locator.Get();
    parameters.settings = settings;
    parameters.dataStorage = dataStorage;
    return m_createObject(classId, &parameters, object);
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::Ptr<oqa::IObject> Host::CreateObject(oqa::ClassId classId, const void* settings,
                                          oqa::IDataStorage* dataStorage) const {
    oqa::Ptr<oqa::IObject> object;
    const oqa::result_t code = TryCreateObject(classId, object.Ref(), settings, dataStorage);
    if (OQA_FAILED(code) || !object) {
        // A success code with no object counts as a failure too, reported as eUnexpected.
        const oqa::result_t failure = OQA_FAILED(code) ? code : oqa::eUnexpected;
        OQA_THROW_CODE_MSG(
            failure, WithResult("Cannot create an object of class " + ClassText(classId), failure));
    }
    return object;
}

}  // namespace fc::host
