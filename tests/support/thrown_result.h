#pragma once
// The result code that a call throws, as an interface boundary would report it.
//
//   EXPECT_EQ(fc::testing::ThrownResult([&] { storage.GetPointer(0, 8); }), oqa::eOutOfRange);

#include <utility>

#include "framework/errors.h"
#include "oqa/result.h"

namespace fc::testing {

// 0 when `call` returns normally.
template <class Call>
oqa::result_t ThrownResult(Call&& call) {
    try {
        std::forward<Call>(call)();
        return oqa::sOk;
    } catch (...) {
        return oqa::ResultFromCurrentException(nullptr);
    }
}

}  // namespace fc::testing
