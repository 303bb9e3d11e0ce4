# Runs check_include_layout.cmake over a small tree with one file for each kind of fault and
# files that are allowed, and fails unless exactly the faults are reported.
cmake_policy(VERSION 3.25)

set(fixture ${CMAKE_CURRENT_LIST_DIR}/include_layout_fixture)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${fixture} -DLIBRARIES=${fixture}/libraries.cmake
          -P ${CMAKE_CURRENT_LIST_DIR}/../check_include_layout.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(failures "")
if(result EQUAL 0)
  list(APPEND failures "the check passed a tree with faults")
endif()
set(reported
    "lone/stray.cpp: includes \"base/value.hpp\" of lib_base, which lib_lone does not link"
    "top/a/ includes top/b/, which leads back to it"
    "top/b/ includes top/a/, which leads back to it"
    # a loop round three folders
    "top/c/ includes top/d/, which leads back to it"
    "top/e/ includes top/c/, which leads back to it"
    # a loop one level further down
    "top/deep/p/ includes top/deep/q/, which leads back to it")
foreach(line IN LISTS reported)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND failures "not reported: ${line}")
  endif()
endforeach()
# A library's own folder, a linked library (directly or through another), a test beside a
# library, a folder this build leaves out and a folder that two loops share are all allowed.
foreach(allowed IN ITEMS "top/user.cpp" "mid/through.cpp" "lone/tests/" "base/unbuilt/"
                         "top/shared/ includes" "includes top/shared/")
  string(FIND "${output}" "${allowed}" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "reported though allowed: ${allowed}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "${listed}\nThe check said:\n${output}")
endif()
