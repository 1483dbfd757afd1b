# Layering by include roots. Headers are included by their folder ("rules/fields.h",
# "host/tracer.h"), so a target that has an include root holding only the folders it may
# use cannot name any other: the compiler refuses the include. Each folder gets a root of
# its own, ${PROJECT_BINARY_DIR}/include-roots/<name>/, holding one link <name> to the
# folder; a target publishes the root of its own folder, and links (and so sees) the
# layers below it. A layer that includes one above it fails to compile.

# fcat_include_root(<target> <folder>): <target> publishes <folder> (an absolute path),
# included as "<folder's name>/...". Source positions (__FILE__) inside it name the folder
# as it lies in the tree, not the link.
function(fcat_include_root target folder)
  get_filename_component(name ${folder} NAME)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  get_filename_component(parent ${folder} DIRECTORY)
  file(RELATIVE_PATH parent_in_tree ${PROJECT_SOURCE_DIR} ${parent})
  if(parent_in_tree)
    set(parent_in_tree "${parent_in_tree}/")
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_compile_options(${target}
    PUBLIC $<BUILD_INTERFACE:-fmacro-prefix-map=${root}/=${parent_in_tree}>)
endfunction()

# fcat_require_listed(<folder> <sources...>): fails the configure when a .cpp file under
# <folder> (relative to the current source directory; "." for all of it) is not among <sources>, so that a
# new file cannot be left out of the build unnoticed.
function(fcat_require_listed folder)
  cmake_path(SET folder NORMALIZE "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}*.cpp)
  set(missing "")
  foreach(file ${found})
    if(NOT file IN_LIST ARGN)
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " missing_text)
    message(FATAL_ERROR "Not listed in ${CMAKE_CURRENT_LIST_FILE}:\n  ${missing_text}")
  endif()
endfunction()
