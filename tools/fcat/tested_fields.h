#pragma once
// Which of the costly file facts a categorizer's rules test, so that a scan computes a
// digest only when some rule can look at it. Found by walking every inclusion and
// exclusion rule of every category the categorizer holds, through the public expression
// interfaces; any failure of the walk answers "everything" (computing too much is safe,
// too little is not).

#include "fc/fc.h"
#include "host/fileinfo/file_info_provider.h"

namespace fcat {

fc::host::DescribeRequest TestedFacts(fc::IFileCategorizer5& categorizer) noexcept;

}  // namespace fcat
