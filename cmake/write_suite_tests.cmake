# Run after a test binary is built: lists its GoogleTest suites and writes, into OUTPUT,
# one CTest entry per suite that runs the whole suite in one process, and one entry of its own
# per test that OWN_PROCESS names (patterns as in --gtest_filter, separated by ":"); those
# tests are then left out of their suite's entry.
#   -DTEST_EXECUTABLE=<binary> -DOUTPUT=<file> -DLABEL=<label> -DWORKING_DIRECTORY=<folder>
#   [-DOWN_PROCESS=<pattern>:<pattern>...]
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKING_DIRECTORY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE listed
                TIMEOUT 60)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${listed}):\n"
                      "${listing}${errors}")
endif()

# A --gtest_filter pattern as a whole-name regular expression.
function(gtest_pattern_to_regex pattern out)
  string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  string(REPLACE "?" "." regex "${regex}")
  set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()

set(own_regexes "")
if(OWN_PROCESS)
  string(REPLACE ":" ";" own_patterns "${OWN_PROCESS}")
  foreach(pattern IN LISTS own_patterns)
    gtest_pattern_to_regex("${pattern}" regex)
    list(APPEND own_regexes "${regex}")
  endforeach()
endif()

function(append_entry name filter)
  string(APPEND text
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==]"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()

# Suite lines are the unindented ones ending in a dot, some followed by "  # TypeParam"; test
# lines are indented, some followed by "  # GetParam() = ...".
set(text "")
set(suite "")
set(own_tests "")
# Only names are read from the lines, so the characters a CMake list treats specially, which
# a parameter's printed value may hold, are replaced first.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
macro(close_suite)
  if(NOT suite STREQUAL "")
    if(own_tests)
      string(REPLACE ";" ":" left_out "${own_tests}")
      append_entry("${suite}.*" "${suite}.*-${left_out}")
      foreach(test IN LISTS own_tests)
        append_entry("${test}" "${test}")
      endforeach()
    else()
      append_entry("${suite}.*" "${suite}.*")
    endif()
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    close_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(own_tests "")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)" AND NOT suite STREQUAL "")
    set(test "${suite}.${CMAKE_MATCH_1}")
    foreach(regex IN LISTS own_regexes)
      if(test MATCHES "${regex}")
        list(APPEND own_tests "${test}")
        break()
      endif()
    endforeach()
  endif()
endforeach()
close_suite()
if(text STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE ${OUTPUT} "${text}")
