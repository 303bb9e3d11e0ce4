# tavren_module(NAME <name> [DIR <folder>] [LABEL <label>] [DEPS <targets>...]
#               [TEST_DEPS <targets>...] [ONE_PROCESS_PER_SUITE] [OWN_PROCESS <tests>...]
#               [TESTS_HERE_ONLY <test sources>...])
#
# Builds every .cpp under DIR (default: the current source folder), sub-folders included,
# into the static library tavren_<name>; main.cpp and tests/ folders stay out, and so do
# the other system's folders (win32/ on this machine, posix/ on Windows). A sub-folder
# that an earlier call made a library of its own stays out as well, so a module with
# sub-libraries declares them before its core. The .cpp files directly in those tests/
# folders, or in their posix/ or win32/ folders for one system only (their other sub-folders
# hold helper programs), become tavren_<name>_tests, whose
# tests carry LABEL (default: NAME) as their CTest label. Each test runs in a process of its
# own, unless TAVREN_SUITE_PROCESSES is ON: then each suite is one CTest entry ("Suite.*")
# whose tests share a process (a sanitized test program takes about a second of CPU to start
# and end, more than most tests). ONE_PROCESS_PER_SUITE keeps suites whole either way, for
# tests whose fixture is costly to start (an X server) and safe to share. OWN_PROCESS names
# tests ("Suite.Test", "*" and "?" as in --gtest_filter) that run alone even then: those that
# bound their process's heap, which what an earlier test left running could push up. A cross
# build (Windows, tested under Wine) runs each test program whole as one CTest entry.
# TESTS_HERE_ONLY names test sources (relative to DIR; "*" as in file(GLOB)) that drive this
# machine's own window system: a build for Windows leaves them out.
function(tavren_module)
  cmake_parse_arguments(ARG "ONE_PROCESS_PER_SUITE" "NAME;DIR;LABEL"
                        "DEPS;TEST_DEPS;OWN_PROCESS;TESTS_HERE_ONLY" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR .)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${ARG_NAME})
  endif()
  get_filename_component(dir ${ARG_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB_RECURSE candidates CONFIGURE_DEPENDS ${dir}/*.cpp)
  get_property(library_dirs GLOBAL PROPERTY TAVREN_LIBRARY_DIRS)
  set(sources "")
  set(test_sources "")
  foreach(file IN LISTS candidates)
    tavren_module_in_sub_library(${file} ${dir} "${library_dirs}")
    if(tavren_module_in_sub_library)
      continue()
    endif()
    file(RELATIVE_PATH relative ${dir} ${file})
    if(relative MATCHES "(^|/)${tavren_other_system_folder}/")
      continue()
    endif()
    if(relative MATCHES "(^|/)tests/((posix|win32)/)?[^/]+\\.cpp$")
      list(APPEND test_sources ${file})
    elseif(NOT relative MATCHES "(^|/)tests/" AND NOT relative STREQUAL "main.cpp")
      list(APPEND sources ${file})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TAVREN_LIBRARY_DIRS ${dir}/)
  if(WIN32 AND ARG_TESTS_HERE_ONLY)
    foreach(pattern IN LISTS ARG_TESTS_HERE_ONLY)
      file(GLOB here_only ${dir}/${pattern})
      if(here_only)
        list(REMOVE_ITEM test_sources ${here_only})
        set_property(GLOBAL APPEND PROPERTY TAVREN_UNBUILT_FILES ${here_only})
      endif()
    endforeach()
  endif()

  set(lib tavren_${ARG_NAME})
  file(RELATIVE_PATH library_dir ${PROJECT_SOURCE_DIR}/src ${dir})
  set_property(GLOBAL APPEND PROPERTY TAVREN_LIBRARIES ${lib})
  set_property(GLOBAL PROPERTY TAVREN_LIBRARY_DIR_${lib} ${library_dir})
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    # A module that has no sources yet still stands in the dependency chain.
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()

  if(TAVREN_TESTS AND test_sources)
    set(tests ${lib}_tests)
    add_executable(${tests} ${test_sources})
    target_link_libraries(${tests} PRIVATE ${lib} ${ARG_TEST_DEPS} tavren_test_support
                                           GTest::gmock GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING)
      # Under an emulator (Wine) a process costs most of a second to start and end, more than
      # all of a program's tests together: each test program is one CTest entry, its tests
      # sharing one process, and nothing needs listing them.
      add_test(NAME ${tests} COMMAND ${tests})
      set_tests_properties(${tests} PROPERTIES LABELS ${ARG_LABEL})
    elseif(ARG_ONE_PROCESS_PER_SUITE OR TAVREN_SUITE_PROCESSES)
      tavren_add_suite_tests(${tests} ${ARG_LABEL} "${ARG_OWN_PROCESS}")
    else()
      gtest_discover_tests(${tests} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60
                           DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
endfunction()

# Registers one CTest entry per GoogleTest suite of the test binary `target`, listed after
# each build of it (as gtest_discover_tests lists single tests), and one per test that
# `own_process` names.
function(tavren_add_suite_tests target label own_process)
  string(REPLACE ";" ":" own_process "${own_process}")
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(loader ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${entries}
    COMMAND ${CMAKE_COMMAND} -DTEST_EXECUTABLE=$<TARGET_FILE:${target}> -DOUTPUT=${entries}
            -DLABEL=${label} -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -DOWN_PROCESS=${own_process} -P ${PROJECT_SOURCE_DIR}/cmake/write_suite_tests.cmake
    VERBATIM)
  file(WRITE ${loader}
    "if(EXISTS \"${entries}\")\n"
    "  include(\"${entries}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${loader})
endfunction()

# Sets tavren_module_in_sub_library: whether `file` lies in a library folder below `dir`.
function(tavren_module_in_sub_library file dir library_dirs)
  set(inside FALSE)
  foreach(library_dir IN LISTS library_dirs)
    string(FIND "${file}" "${library_dir}" file_at)
    string(FIND "${library_dir}" "${dir}/" library_at)
    if(file_at EQUAL 0 AND library_at EQUAL 0 AND NOT library_dir STREQUAL "${dir}/")
      set(inside TRUE)
    endif()
  endforeach()
  set(tavren_module_in_sub_library ${inside} PARENT_SCOPE)
endfunction()

# The folder of sources for this operating system, and that of the other, which no target here
# builds.
if(WIN32)
  set(tavren_system_folder win32)
  set(tavren_other_system_folder posix)
else()
  set(tavren_system_folder posix)
  set(tavren_other_system_folder win32)
endif()

# Fails the configure when a .cpp under src/<module>/ of the built `modules` belongs to no
# target: a file that no glob or list picks up would otherwise drop out of the build without
# a word. Test sources count only when the tests are built; the other system's folders never,
# nor the folders a module names in TAVREN_UNBUILT_DIRS (those that have no side for it yet).
function(tavren_check_every_source_built modules)
  tavren_all_targets(targets ${PROJECT_SOURCE_DIR})
  set(built "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(target_sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS target_sources)
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${target_dir})
      list(APPEND built ${source})
    endforeach()
  endforeach()

  set(all_sources "")
  foreach(module IN LISTS modules)
    file(GLOB_RECURSE module_sources ${PROJECT_SOURCE_DIR}/src/${module}/*.cpp)
    list(APPEND all_sources ${module_sources})
  endforeach()
  set(missing "")
  foreach(source IN LISTS all_sources)
    if(NOT TAVREN_TESTS AND source MATCHES "/tests/")
      continue()
    endif()
    if(source MATCHES "/${tavren_other_system_folder}/")
      continue()
    endif()
    get_property(unbuilt_dirs GLOBAL PROPERTY TAVREN_UNBUILT_DIRS)
    set(unbuilt FALSE)
    foreach(unbuilt_dir IN LISTS unbuilt_dirs)
      string(FIND "${source}" "${unbuilt_dir}" at)
      if(at EQUAL 0)
        set(unbuilt TRUE)
      endif()
    endforeach()
    get_property(unbuilt_files GLOBAL PROPERTY TAVREN_UNBUILT_FILES)
    if(unbuilt OR source IN_LIST unbuilt_files)
      continue()
    endif()
    if(NOT source IN_LIST built)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND missing "\n  ${relative}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR
      "These sources belong to no target and would not be built:${missing}\n"
      "Put each in a module folder that tavren_module() builds (tests in a tests/ folder), "
      "or add it to a target by name.")
  endif()
endfunction()

# Sets `out` to every build-system target defined in `dir` and the folders below it.
function(tavren_all_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tavren_all_targets(below ${subdir})
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes to `file`, for check_include_layout.cmake, every library of tavren_module() with its
# folder under src/ and the tavren_ libraries it links, directly or through others.
function(tavren_write_library_map file)
  get_property(libraries GLOBAL PROPERTY TAVREN_LIBRARIES)
  get_property(unbuilt_dirs GLOBAL PROPERTY TAVREN_UNBUILT_DIRS)
  set(unbuilt "")
  foreach(dir IN LISTS unbuilt_dirs)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${dir})
    list(APPEND unbuilt ${relative})
  endforeach()
  set(text "set(TAVREN_LIBRARIES ${libraries})\nset(TAVREN_UNBUILT_FOLDERS ${unbuilt})\n")
  foreach(lib IN LISTS libraries)
    get_property(dir GLOBAL PROPERTY TAVREN_LIBRARY_DIR_${lib})
    tavren_linked_libraries(${lib} linked)
    string(APPEND text "set(TAVREN_LIBRARY_DIR_${lib} \"${dir}\")\n"
                       "set(TAVREN_LIBRARY_DEPS_${lib} ${linked})\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# Sets `out` to the tavren_ targets that `target` links, directly or through others.
function(tavren_linked_libraries target out)
  set(reached "")
  set(frontier ${target})
  while(frontier)
    list(POP_FRONT frontier current)
    set(links "")
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<(TARGET_NAME_IF_EXISTS|LINK_ONLY):(.*)>$" "\\2" link "${link}")
      if(link MATCHES "^tavren_" AND TARGET ${link} AND NOT link IN_LIST reached)
        list(APPEND reached ${link})
        list(APPEND frontier ${link})
      endif()
    endforeach()
  endwhile()
  list(SORT reached)
  set(${out} ${reached} PARENT_SCOPE)
endfunction()
