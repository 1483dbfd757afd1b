# cmake -DBUILD_DIR=<build> -DSEEN=<targets> -DABOVE=<target=header;...> -P check_layering.cmake
# Builds the layering probes of cmake/FcatLayeringTest.cmake: every SEEN probe must compile;
# every ABOVE probe must fail, and for the one reason that its header is not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${SEEN}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "A layer does not compile a header it may include:\n${output}")
endif()
set(failures 0)
foreach(entry ${ABOVE})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "." "\\." pattern "${header}")
  if(result EQUAL 0)
    message(SEND_ERROR "${target} includes ${header}, a header above its layer")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "${pattern}'?(: No such file| file not found)")
    message(SEND_ERROR "${target} failed for another reason than ${header} not found:\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${target}: ${header} is out of reach, as it should be")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering probes failed")
endif()
