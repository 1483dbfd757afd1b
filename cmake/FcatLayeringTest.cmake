# The test of the layering (test "layering.upward_include"): for each layer, a probe that
# includes one of its own headers compiles, and a probe that includes a header of a layer
# above it fails to compile because the header is not found. The probes are object
# libraries left out of the default build; the test builds each of them.

# Each entry: <layer target>|<a header it sees>|<a header above it>.
set(FCAT_LAYERING_PROBES
  "fcat_framework|framework/text.h|platform/file.h"
  "fcat_platform|platform/file.h|rules/fields.h"
  "fcat_values|values/lexical_cast.h|rules/fields.h"
  "fcat_rules|rules/fields.h|engine/tree/category_tree.h"
  "fcat_rules|rules/fields.h|package/scan_int.h"
  "fcat_rules|rules/fields.h|platform/file.h"
  "fcat_package|rules/fields.h|engine/tree/category_tree.h"
  "fcat_engine|platform/file.h|package/scan_int.h"
  "fcat_engine|rules/fields.h|module/class_table.h"
  "fcat_host|framework/object_model.h|rules/fields.h"
  "fcat_session|host/host.h|engine/tree/category_tree.h"
  "fcat_cli_core|values/value_parsing.h|rules/fields.h")

set(FCAT_LAYERING_DIR ${PROJECT_BINARY_DIR}/layering-probes)
set(FCAT_LAYERING_SEEN "")
set(FCAT_LAYERING_ABOVE "")
set(index 0)
foreach(probe ${FCAT_LAYERING_PROBES})
  string(REPLACE "|" ";" probe "${probe}")
  list(GET probe 0 layer)
  list(GET probe 1 seen)
  list(GET probe 2 above)
  foreach(header ${seen} ${above})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header} AND NOT EXISTS ${PROJECT_SOURCE_DIR}/${header}
       AND NOT EXISTS ${PROJECT_SOURCE_DIR}/tools/${header})
      message(FATAL_ERROR "Layering probe header ${header} is not in the tree")
    endif()
  endforeach()
  foreach(kind seen above)
    set(target fcat_layering_${index}_${kind})
    set(source ${FCAT_LAYERING_DIR}/${target}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${${kind}}\"\n")
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${target} PRIVATE ${layer})
  endforeach()
  list(APPEND FCAT_LAYERING_SEEN fcat_layering_${index}_seen)
  list(APPEND FCAT_LAYERING_ABOVE "fcat_layering_${index}_above=${above}")
  math(EXPR index "${index} + 1")
endforeach()

add_test(NAME layering.upward_include
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 "-DSEEN=${FCAT_LAYERING_SEEN}" "-DABOVE=${FCAT_LAYERING_ABOVE}"
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake)
# It runs the build tool in the build tree: never beside another test that does.
set_tests_properties(layering.upward_include PROPERTIES TIMEOUT 300 RESOURCE_LOCK build_tree)
