# The tests of starting and watching the viewer start the real viewer and a scripted
# stand-in for it.
if(TARGET tavren_desktop_tests)
  add_executable(tavren_stub_viewer ${CMAKE_CURRENT_LIST_DIR}/helpers/stub_viewer.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/helpers/${tavren_system_folder}/stub_viewer_system.cpp)
  target_link_libraries(tavren_stub_viewer PRIVATE tavren_env tavren_test_support)
  add_dependencies(tavren_desktop_tests tavren_stub_viewer)
  target_compile_definitions(tavren_desktop_tests PRIVATE
    TAVREN_STUB_VIEWER="$<TARGET_FILE:tavren_stub_viewer>")
  if(TARGET tavren-client)
    add_dependencies(tavren_desktop_tests tavren-client)
    target_compile_definitions(tavren_desktop_tests PRIVATE
      TAVREN_CLIENT_BINARY="$<TARGET_FILE:tavren-client>")
  endif()
endif()
