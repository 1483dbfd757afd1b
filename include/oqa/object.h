#pragma once
// The object model at the ABI: every interface is an abstract class of pure virtual
// functions in slot order whose first three slots are IObject's. Interfaces have no
// virtual destructor and no data, so the vtable slot order is the whole contract.
//
// Host and module must be built against the same C++ standard library: wide strings
// cross the ABI as std::u16string and lists as std::vector.
//
// Threads: AddRef, Release and QueryInterface may be called from any thread at any
// time (the counts change atomically); each interface states what else may run at once.

#include <cstdint>

namespace oqa {

using result_t = std::int32_t;
using InterfaceId = std::uint32_t;
using ClassId = std::uint32_t;
using ServiceKey = std::uint32_t;

struct IObject {
    static constexpr InterfaceId Id = 0;
    // Returns the new reference count (not a result code).
    virtual std::uint32_t AddRef() noexcept = 0;  // slot 0
    // Returns the new reference count; at 0 the object destroys itself.
    virtual std::uint32_t Release() noexcept = 0;  // slot 1
    // On success stores the interface (with one reference) and returns 0; an id the
    // object does not answer gives 0x80000001 and leaves *object unwritten.
    virtual result_t QueryInterface(InterfaceId iid, void** object) noexcept = 0;  // slot 2

protected:
    ~IObject() = default;
};

}  // namespace oqa
