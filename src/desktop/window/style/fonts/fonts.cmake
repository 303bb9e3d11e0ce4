# The launcher's fonts are dependencies from the npm registry (scripts/setup.sh installs them
# into build/fonts): Archivo's variable WOFF2 and Michroma's WOFF2. They are made into the
# static, subset TrueType files the window embeds, and their licences go beside the program.
set(TAVREN_FONT_PACKAGES "${PROJECT_SOURCE_DIR}/build/fonts/node_modules" CACHE PATH
    "Where npm installed @fontsource-variable/archivo and @fontsource/michroma")
set(archivo_package ${TAVREN_FONT_PACKAGES}/@fontsource-variable/archivo)
set(michroma_package ${TAVREN_FONT_PACKAGES}/@fontsource/michroma)
set(archivo_source ${archivo_package}/files/archivo-latin-wght-normal.woff2)
set(michroma_source ${michroma_package}/files/michroma-latin-400-normal.woff2)
if(NOT EXISTS ${archivo_source} OR NOT EXISTS ${michroma_source})
  message(FATAL_ERROR "The launcher's fonts are missing from ${TAVREN_FONT_PACKAGES}: "
                      "run `bash scripts/setup.sh run` (it installs them with npm).")
endif()
# Debian's fontTools, whichever python3 comes first on the PATH.
find_program(TAVREN_FONT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
execute_process(COMMAND ${TAVREN_FONT_PYTHON} -c "import fontTools, brotli"
                RESULT_VARIABLE fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(fonttools_missing)
  message(FATAL_ERROR "${TAVREN_FONT_PYTHON} cannot import fontTools and brotli: install "
                      "python3-fonttools and python3-brotli (scripts/setup.sh does).")
endif()

set(font_dir ${CMAKE_CURRENT_BINARY_DIR}/fonts)
set(font_script ${CMAKE_CURRENT_LIST_DIR}/make_fonts.py)
set(font_files ${font_dir}/archivo-400.ttf ${font_dir}/archivo-600.ttf ${font_dir}/michroma.ttf)
add_custom_command(
  OUTPUT ${font_files}
  COMMAND ${TAVREN_FONT_PYTHON} ${font_script} ${archivo_source} ${michroma_source} ${font_dir}
  DEPENDS ${font_script} ${archivo_source} ${michroma_source}
  VERBATIM)
foreach(font archivo-400 archivo-600 michroma)
  string(REPLACE "-" "_" function ${font}_ttf)
  set(embedded ${font_dir}/${font}_ttf.cpp)
  add_custom_command(
    OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${font_dir}/${font}.ttf -DOUTPUT=${embedded}
            -DFUNCTION=${function} -DNAMESPACE=tavren::desktop::style
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    DEPENDS ${font_dir}/${font}.ttf ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    VERBATIM)
  # Each holds its own file-local array.
  set_source_files_properties(${embedded} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(tavren_desktop PRIVATE ${embedded})
endforeach()

set(launcher_font_licences ${font_dir}/OFL-Archivo.txt ${font_dir}/OFL-Michroma.txt)
configure_file(${archivo_package}/LICENSE ${font_dir}/OFL-Archivo.txt COPYONLY)
configure_file(${michroma_package}/LICENSE ${font_dir}/OFL-Michroma.txt COPYONLY)

# The application icon: the same picture as the viewer's, built into the launcher too.
set(icon_picture ${PROJECT_SOURCE_DIR}/src/client/window/icon/app_icon.png)
set(embedded_icon ${CMAKE_CURRENT_BINARY_DIR}/launcher_icon_png.cpp)
add_custom_command(
  OUTPUT ${embedded_icon}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${icon_picture} -DOUTPUT=${embedded_icon}
          -DFUNCTION=launcher_icon_png -DNAMESPACE=tavren::desktop::style
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${icon_picture} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  VERBATIM)
set_source_files_properties(${embedded_icon} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_sources(tavren_desktop PRIVATE ${embedded_icon})
