#pragma once
// The ids of the module's five classes, the first argument of oqaCreateObject.
//
// Threads: constants only.

#include "oqa/object.h"

namespace fc {

// The classes oqaCreateObject creates.
inline constexpr oqa::ClassId FileCategorizerClassId = 0xBEFF178F;
inline constexpr oqa::ClassId CategoryFactoryClassId = 0x04280D20;
inline constexpr oqa::ClassId StorageFactoryClassId = 0x4C772D56;
inline constexpr oqa::ClassId CategoryLocalizatorClassId = 0x88F67B3D;
inline constexpr oqa::ClassId VersionLocalesClassId = 0xD7A6ADC5;

}  // namespace fc
