#pragma once
// The storage object of an opened package: its categories and its release date.
//
// Threads: GetCategories may be called from several threads at once (see below).

#include <cstdint>

#include "fc/category.h"
#include "oqa/enumerator.h"
#include "oqa/object.h"

namespace fc {

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using datetime_t = std::uint64_t;

// The release date of a package; 0 means the package has none.
struct BasesVersion {
    datetime_t releaseDate = 0;
};

// A package's storage object answers this id and ICategorySource's at one pointer.
// GetCategories may be called from several threads: the first call reads the package's
// category files (one caller builds, the others wait); a failure is returned and the next
// call tries again. The enumerators it hands out keep the package's categories alive after
// the storage object is released; each enumerator belongs to one thread.
struct ICategorySource2 : ICategorySource {
    static constexpr oqa::InterfaceId Id = 0x9EE4629E;
    using Extends = ICategorySource;
    // The package's release date; 0x8000004C ("Not found") when it has none, with
    // *version left unwritten.
    virtual oqa::result_t GetBasesVersion(BasesVersion* version) noexcept = 0;  // slot 4

protected:
    ~ICategorySource2() = default;
};

}  // namespace fc
