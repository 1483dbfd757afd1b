/*
 * Gives a holder's value only when its flag is set, so an unset operation or field stops here.
 */
#include "rules/enum_holder.h"

#include "framework/exception.h"
#include "framework/trace_origins.h"

namespace fc {

std::uint32_t ReadHolder(const EnumHolder& holder) {
    if (!holder.initialized)
        throw oqa::RuntimeError(origin::kEnumHolder, origin::kEnumHolderLine,
                                std::string("Not initialized"));
    return holder.value;
}

}  // namespace fc
