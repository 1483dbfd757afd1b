#pragma once
// What the fuzz targets share: a silent tracer that still formats every record, a scratch
// directory in memory-backed storage, and the test host over it for the package reader.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fc/category_factory.h"
#include "fc/storage_factory.h"
#include "oqa/enumerator.h"
#include "oqa/ptr.h"
#include "oqa/tracer.h"
#include "support/test_host.h"

namespace fuzz {

// A tracer that takes records of every level (so every trace text is composed) and
// drops them.
oqa::Ptr<oqa::ITracer> MakeSilentTracer();

// A directory of this process under /dev/shm (or the temporary directory), emptied when
// created and removed at exit; the directories of processes that are gone are removed
// when it is made.
const std::filesystem::path& ScratchRoot();

// Writes `bytes` as the file `name` of the scratch directory (replaced whole); returns
// its path.
std::filesystem::path WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes);

std::u16string WidePath(const std::filesystem::path& path);

// The test host over the scratch directory, tracing through a silent tracer: the reference
// host's services and the module's category factory, as an agent would register them.
// Made on first use; lives until the process ends.
fc::testing::TestHost& SharedHost();

// The package layer's storage factory, made by the module's creation function with the
// shared host's locator.
oqa::Ptr<fc::IStorageFactory> CreateStorageFactory();

// The categories of the category file `name` of the scratch directory, read by `factory`
// through the shared host's data storage; null when it cannot be read.
oqa::Ptr<oqa::IEnumerator> ReadCategoryFile(fc::IStorageFactory& factory,
                                            const std::u16string& name);

// Compiles the categories into a cache file of the scratch directory and reads it back,
// as the categorizer does when it is given a package. Failures are ignored.
void CompileAndReadBack(oqa::IEnumerator* categories, fc::ICategoryFactory* categoryFactory,
                        oqa::ITracer* tracer);

}  // namespace fuzz
