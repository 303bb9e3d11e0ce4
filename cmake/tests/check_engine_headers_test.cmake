# Runs check_engine_headers.cmake over a small tree with one file for each kind of leak and
# files that may speak an engine, and fails unless exactly the leaks are reported.
cmake_policy(VERSION 3.25)

set(fixture ${CMAKE_CURRENT_LIST_DIR}/engine_headers_fixture)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${fixture} -DNATIVE_FOLDERS=seam/native
          -P ${CMAKE_CURRENT_LIST_DIR}/../check_engine_headers.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(failures "")
if(result EQUAL 0)
  list(APPEND failures "the check passed a tree with leaks")
endif()
set(reported
    "leaky/window.hpp: includes the engine header <SDL.h>"
    "leaky/spaced.h: includes the engine header <gnutls/gnutls.h>"
    "leaky/through.hpp: includes the native header \"seam/native/engine.hpp\""
    "leaky/borrow.cpp: includes \"seam/native/engine.hpp\", native to the module seam"
    "leaky/native/ is a native folder that NATIVE_FOLDERS does not list"
    "leaky/native/unlisted.hpp: includes the engine header <zstd.h>"
    "leaky/internals.cpp: includes <imgui_internal.h>, which only desktop/window/imgui_steering.cpp may")
foreach(line IN LISTS reported)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND failures "not reported: ${line}")
  endif()
endforeach()
# A public header that only declares, an engine user of its own module's native header and a
# test helper are all allowed.
foreach(allowed IN ITEMS "seam/public.hpp" "seam/other.hpp" "seam/engine_user.cpp"
                         "seam/tests/" "seam/native/")
  string(FIND "${output}" "  ${allowed}" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "reported though allowed: ${allowed}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "${listed}\nThe check said:\n${output}")
endif()
