# Run after a test binary is built: lists its GoogleTest suites and writes, into OUTPUT,
# one CTest entry per suite that runs the whole suite in one process.
#   -DTEST_EXECUTABLE=<binary> -DOUTPUT=<file> -DLABEL=<label> -DWORKING_DIRECTORY=<folder>
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKING_DIRECTORY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE listed
                TIMEOUT 60)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${listed}):\n"
                      "${listing}${errors}")
endif()

# Suite lines are the unindented ones ending in a dot, some followed by "  # TypeParam".
string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_/]*\\.[ \n]" suite_lines "\n${listing}")
set(text "")
foreach(line IN LISTS suite_lines)
  string(REGEX REPLACE "^\n([^ \n]+)\\.[ \n]$" "\\1" suite "${line}")
  set(name "${suite}.*")
  string(APPEND text
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==]"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE ${OUTPUT} "${text}")
