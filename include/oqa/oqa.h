#pragma once
// Everything a host needs of the framework ABI.
//
// Threads: each header says which calls may run at once; the host services must be
// thread-safe, since the module calls them on the host's threads, several at once.
#include "oqa/allocator.h"
#include "oqa/creation_parameters.h"
#include "oqa/data_storage.h"
#include "oqa/enumerator.h"
#include "oqa/feature_flags.h"
#include "oqa/object.h"
#include "oqa/ptr.h"
#include "oqa/result.h"
#include "oqa/serializer.h"
#include "oqa/service_locator.h"
#include "oqa/tracer.h"
#include "oqa/xml_parser.h"
