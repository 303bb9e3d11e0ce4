# cmake -DSOURCE_DIR=<src> [-DNATIVE_FOLDERS=<folder;...>] -P check_engine_headers.cmake
#
# Keeps the engines (the C libraries behind QUIC, TLS, the codecs, compression, HTTP, the
# window and GL) behind their modules' seams, and fails listing every file that breaks it:
# - a header outside a native/ folder and outside tests/ includes an engine header, or a
#   header of some native/ folder (a public header forward-declares, or hides a pimpl);
# - a source outside tests/ includes the native/ header of another module;
# - a native/ folder is not one of NATIVE_FOLDERS, so a new one is a choice made here;
# - a file includes an engine's private header (its internals) other than the one file that
#   wraps what we need of them.
# Test folders, the test peers, benchmarks and fuzz targets may reach into native/.

cmake_policy(VERSION 3.25)

# The folders (under src/) whose headers speak an engine.
if(NOT DEFINED NATIVE_FOLDERS)
  set(NATIVE_FOLDERS
      client/audio/native
      client/present/native
      client/window/native
      desktop/portal/native
      desktop/window/native
      desktop/window/pages/native
      desktop/window/style/native
      media/clipboard/native
      quic/native
      trust/native)
endif()

# An engine's private headers, each with the one file (under src/) that may include it.
set(private_headers "imgui_internal.h=desktop/window/imgui_steering.cpp")

# The include paths of the engines, as written between angle brackets.
set(engine_pattern
    "^(vpx/|gnutls/|SDL|GL/|GLES|EGL/|KHR/|ngtcp2/|dav1d/|libav|libsw|turbojpeg|jpeglib|opus/"
    "|zstd|png|spng|curl/|isa-l/|nettle/|libtasn1|unicode/|zlib|X11/|imgui|backends/imgui)")
string(JOIN "" engine_pattern ${engine_pattern})

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR (${SOURCE_DIR}) is not a folder")
endif()

set(offences "")

# Every native/ folder, listed or not.
file(GLOB_RECURSE every_file RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(unlisted "")
foreach(file IN LISTS every_file)
  if(NOT file MATCHES "(^|/)native/")
    continue()
  endif()
  string(REGEX MATCH "^(.*/)?native/" folder "${file}")
  string(REGEX REPLACE "/$" "" folder "${folder}")
  if(NOT folder IN_LIST NATIVE_FOLDERS AND NOT folder MATCHES "(^|/)tests/")
    list(APPEND unlisted "${folder}")
  endif()
endforeach()
if(unlisted)
  list(REMOVE_DUPLICATES unlisted)
  foreach(folder IN LISTS unlisted)
    list(APPEND offences "${folder}/ is a native folder that NATIVE_FOLDERS does not list")
  endforeach()
endif()

function(tavren_in_native_folder file out)
  set(inside FALSE)
  foreach(folder IN LISTS NATIVE_FOLDERS)
    string(FIND "${file}" "${folder}/" at)
    if(at EQUAL 0)
      set(inside TRUE)
    endif()
  endforeach()
  set(${out} ${inside} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.h"
     "${SOURCE_DIR}/*.cpp")
list(SORT files)
foreach(file IN LISTS files)
  if(file MATCHES "(^|/)tests/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" private_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS private_includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*$" "\\1" path "${line}")
    foreach(entry IN LISTS private_headers)
      string(REPLACE "=" ";" entry "${entry}")
      list(GET entry 0 private)
      list(GET entry 1 wrapper)
      if(path STREQUAL private AND NOT file STREQUAL wrapper)
        list(APPEND offences "${file}: includes <${path}>, which only ${wrapper} may")
      endif()
    endforeach()
  endforeach()
  tavren_in_native_folder("${file}" native)
  if(native)
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" module "${file}")
  set(header FALSE)
  if(file MATCHES "\\.(hpp|h)$")
    set(header TRUE)
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" path "${line}")
    if(header AND line MATCHES "<" AND path MATCHES "${engine_pattern}")
      list(APPEND offences "${file}: includes the engine header <${path}>")
    elseif(path MATCHES "(^|/)native/")
      string(REGEX MATCH "^[^/]+" owner "${path}")
      if(header)
        list(APPEND offences "${file}: includes the native header \"${path}\"")
      elseif(NOT owner STREQUAL module)
        list(APPEND offences "${file}: includes \"${path}\", native to the module ${owner}")
      endif()
    endif()
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " listed)
  message(FATAL_ERROR
    "Engine headers leak out of their seams:\n  ${listed}\n"
    "Keep an engine's headers in its module's sources or in a listed native/ folder; a public "
    "header forward-declares the engine's types or keeps them behind a pimpl.")
endif()
list(LENGTH files checked)
message(STATUS "engine headers: ${checked} files checked, none leaks")
