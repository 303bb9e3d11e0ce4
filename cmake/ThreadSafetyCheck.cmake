# tavren_add_thread_safety_check(<target>)
#
# With clang: a target that reads every source of a class holding a mutex (a source that, or
# whose header, names platform::Mutex, MutexLock or ConditionVariable) with -Wthread-safety,
# its warnings as errors, so that an access to a guarded field without its lock fails the
# build. Only the syntax is checked: clang 14 here cannot build every module (it lacks
# std::source_location), but it reads these sources whole. The primitives that live in headers
# alone are read through cmake/thread_safety/platform_templates.cpp.
function(tavren_add_thread_safety_check target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  file(GLOB_RECURSE candidates CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
  set(sources ${PROJECT_SOURCE_DIR}/cmake/thread_safety/platform_templates.cpp)
  foreach(file IN LISTS candidates)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${file})
    if(relative MATCHES "(^|/)(tests|${tavren_other_system_folder})/")
      continue()
    endif()
    string(REGEX REPLACE "\\.cpp$" ".hpp" header "${file}")
    set(texts "")
    foreach(path IN ITEMS ${file} ${header})
      if(EXISTS ${path})
        file(STRINGS ${path} lines REGEX "(Mutex|MutexLock|ConditionVariable)[ &>;(]")
        string(APPEND texts "${lines}")
      endif()
    endforeach()
    if(texts)
      list(APPEND sources ${file})
    endif()
  endforeach()

  # The include folders of everything the viewer and the launcher link (a generator
  # expression holds no bare ";", which would split it in the command).
  set(includes "$<TARGET_PROPERTY:tavren_client,INTERFACE_INCLUDE_DIRECTORIES>$<SEMICOLON>"
               "$<TARGET_PROPERTY:tavren_desktop,INTERFACE_INCLUDE_DIRECTORIES>")
  string(JOIN "" includes ${includes})
  set(flags -std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety
            # asio's coroutines, which it does not detect with clang 14 on libstdc++
            -DASIO_HAS_CO_AWAIT=1 -DASIO_HAS_STD_COROUTINE=1
            "-I$<JOIN:$<FILTER:$<REMOVE_DUPLICATES:${includes}>,EXCLUDE,^$>,$<SEMICOLON>-I>")
  set(stamps "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    set(stamp ${CMAKE_BINARY_DIR}/thread_safety/${relative}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_CXX_COMPILER} ${flags} -MD -MF ${stamp}.d -MT ${stamp} ${source}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${source} DEPFILE ${stamp}.d
      COMMENT "Thread safety: ${relative}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target} DEPENDS ${stamps})
endfunction()
