set(commit "000000000000")
set(commit_time 0)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    string(SUBSTRING ${head} 0 12 commit)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} show -s --format=%ct HEAD
                    OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE time_rc)
    if(time_rc EQUAL 0 AND time MATCHES "^-?[0-9]+$")
      set(commit_time ${time})
    endif()
  endif()
endif()
set(text "#pragma once
// Written by the build; do not edit.
#define TAVREN_BUILD_VERSION \"${VERSION}\"
#define TAVREN_BUILD_COMMIT \"${commit}\"
#define TAVREN_BUILD_COMMIT_TIME ${commit_time}LL
#define TAVREN_BUILD_RELEASE ${RELEASE}
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
