# tavren_module(NAME <module> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Builds src/<module>/*.cpp (main.cpp excluded) into the static library tavren_<module>,
# and src/<module>/tests/*.cpp into tavren_<module>_tests, whose tests carry the module's
# name as a CTest label.
function(tavren_module)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(lib tavren_${ARG_NAME})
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

  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/tests/*.cpp ${dir}/*/tests/*.cpp)
  if(TAVREN_TESTS AND test_sources)
    set(tests ${lib}_tests)
    add_executable(${tests} ${test_sources})
    target_link_libraries(${tests} PRIVATE ${lib} ${ARG_TEST_DEPS} tavren_test_support
                                           GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${tests} PROPERTIES LABELS ${ARG_NAME} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
