// The module's two exports.

#include "framework/errors.h"
#include "framework/object_model.h"
#include "module/class_table.h"
#include "oqa/creation_parameters.h"
#include "oqa/tracer.h"

namespace {

// The tracer for a creation failure: from the parameters' service locator, if any.
oqa::Ptr<oqa::ITracer> CreationTracer(const oqa::CreationParameters* parameters) noexcept {
    // Stays null without parameters, without a locator or when the lookup fails, so the creation
    // error is still returned, only untraced.
    oqa::Ptr<oqa::ITracer> tracer;
    if (parameters && parameters->serviceLocator &&
        OQA_FAILED(parameters->serviceLocator->GetInterface(oqa::ITracer::Id, 0, tracer.RefVoid())))
        tracer = nullptr;
    return tracer;
}

}  // namespace

extern "C" oqa::result_t oqaCreateObject(oqa::ClassId classId,
                                         const oqa::CreationParameters* parameters,
                                         oqa::IObject** object) {
    if (!object)
        return oqa::eInvalidArgument;
    *object = nullptr;
    const fc::ClassTableRow* row = nullptr;
    // The first match ends the search. A row without a creator is then reported just like an
    // unknown id.
    for (const fc::ClassTableRow& candidate : fc::ClassTable()) {
        if (candidate.classId == classId) {
            row = &candidate;
            break;
        }
    }
    if (!row || !row->create)
        return oqa::eClassNotFound;
    try {
        // Lets creators take a reference even when the caller passes no parameters.
        static const oqa::CreationParameters none{};
        *object = row->create(parameters ? *parameters : none).Detach();
        return oqa::sOk;
    } catch (...) {
        // No exception may cross the C interface, so each becomes a result code; *object is still
        // null here because the assignment was not reached.
        const oqa::Ptr<oqa::ITracer> tracer = CreationTracer(parameters);
        return oqa::ResultFromCurrentException(tracer.Get(), "oqaCreateObject: ");
    }
}

// Answers sFalse while objects are alive, since unloading would remove the code they run.
extern "C" oqa::result_t oqaCanUnloadModule() {
    return oqa::LiveObjectCount() == 0 ? oqa::sOk : oqa::sFalse;
}
