#pragma once
// FileCategorizer (class 0xBEFF178F): see include/fc/file_categorizer.h for the contract.

#include "fc/file_categorizer.h"
#include "oqa/creation_parameters.h"
#include "oqa/ptr.h"

namespace fc {

// The feature that switches on the n-ary rewriting of rules before they are cached. Read
// once, at construction.
inline constexpr std::u16string_view kConvertToNaryFeature =
    u"app_ctrl.file_categorizer.features.ConvertBinaryOperatorsToNary";

// The class-table creator. The settings record (a FileCategorizerSettings) is required:
// without it 0x80000101 ("Settings are required") is thrown. The tracer, allocator,
// serializer and category factory are taken from the service locator; a missing one
// throws oqa::GetInterfaceException with the locator's result.
oqa::Ptr<oqa::IObject> CreateFileCategorizerObject(const oqa::CreationParameters& parameters);

// The same object, for callers inside the module and tests.
oqa::Ptr<IFileCategorizer5> MakeFileCategorizer(oqa::IServiceLocator* serviceLocator,
                                                const FileCategorizerSettings& settings);

}  // namespace fc
