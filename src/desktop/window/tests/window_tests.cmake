# The window tests drop files from another program, start the real viewer with signed test
# tickets, and take reference pictures of the widgets in a window of their own.
if(TARGET tavren_desktop_tests)
  add_executable(tavren_widget_gallery ${CMAKE_CURRENT_LIST_DIR}/helpers/widget_gallery.cpp)
  # SDL's header names its main SDL_main, which SDL's WinMain calls on Windows.
  target_link_libraries(tavren_widget_gallery PRIVATE tavren_desktop PkgConfig::SDL2)
  add_dependencies(tavren_desktop_tests tavren_widget_gallery)
  target_compile_definitions(tavren_desktop_tests PRIVATE
    TAVREN_WIDGET_GALLERY="$<TARGET_FILE:tavren_widget_gallery>")
endif()
# The tests that drive the window through an X server of their own run on this machine only
# (tests/posix); under Wine the Windows programs' windows are tried from outside.
if(TARGET tavren_desktop_tests AND NOT WIN32)
  add_dependencies(tavren_desktop_tests tavren-x-drop)
  target_compile_definitions(tavren_desktop_tests PRIVATE
    TAVREN_X_DROP="$<TARGET_FILE:tavren-x-drop>")
  set(viewer_ticket_helpers ${PROJECT_SOURCE_DIR}/src/client/tests/test_tickets.cpp)
  target_sources(tavren_desktop_tests PRIVATE ${viewer_ticket_helpers})
  # It declares tavren::client::testing, which in a unity source would hide tavren::testing.
  set_source_files_properties(${viewer_ticket_helpers} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
