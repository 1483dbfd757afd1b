#pragma once
// The record a host hands to oqaCreateObject, and the module's two exports.
//
// Threads: both exports may be called from any thread. The record and what it points to
// are read during the call only; the object takes its own references.

#include "oqa/data_storage.h"
#include "oqa/service_locator.h"

namespace oqa {

// Handed to oqaCreateObject. The module reads only the members named here; the rest are
// kept so that the record has the layout hosts already fill. All pointers are borrowed.
struct CreationParameters {
    IServiceLocator* serviceLocator = nullptr;  // 1st: every class takes its services here
    const void* settings = nullptr;             // 2nd: class-specific settings record
    void* reserved3 = nullptr;
    void* reserved4 = nullptr;
    void* reserved5 = nullptr;
    IDataStorage* dataStorage = nullptr;         // 6th: optional data storage
    IServiceLocator* serviceProvider = nullptr;  // 7th: optional, answers the same lookups
};

}  // namespace oqa

extern "C" {
// Creates an object of the class; *object receives its IObject with one reference, or
// null on failure (0x80000100 "Class not found" for an id outside the class table).
__attribute__((visibility("default"))) oqa::result_t oqaCreateObject(
    oqa::ClassId classId, const oqa::CreationParameters* parameters, oqa::IObject** object);
// 0 when no object of the module is alive (the library may be unloaded), 1 otherwise.
__attribute__((visibility("default"))) oqa::result_t oqaCanUnloadModule();
}
